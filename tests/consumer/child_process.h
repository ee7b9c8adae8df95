// Runs a command-line tool as a child process on a terminal of its own, with its standard output
// and error collected, optionally interrupting it once its output says enough.
#ifndef MORLO_TESTS_CONSUMER_CHILD_PROCESS_H
#define MORLO_TESTS_CONSUMER_CHILD_PROCESS_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace consumer_test {

struct ChildResult {
  bool started = false;
  bool exited = false;  // ended by exit(), with `exit_code`
  int exit_code = -1;
  int signal = 0;      // the signal that ended it, when it did not exit
  bool hung = false;   // killed after `limit`: a hang, never an expected outcome
  std::string output;  // standard output and standard error, interleaved

  // Ended on its own or on the interruption the caller asked for, not by a crash.
  bool EndedCleanly() const { return started && !hung && (exited || signal == SIGINT); }
  std::string Describe() const {
    std::string state = !started ? "not started"
                        : hung   ? "hung and was killed"
                        : exited ? "exited with " + std::to_string(exit_code)
                                 : std::string("ended by signal ") + strsignal(signal);
    return state + "; output:\n" + output;
  }
};

// Runs `argv` (argv[0] is the program's path) with the current environment plus `env` (a
// variable without a value is removed). When `interrupt_when` returns true for the output so far,
// the child gets SIGINT once. A child still running after `limit` is killed and reported as hung;
// the limit only guards the test run against a hang.
inline ChildResult RunChild(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::function<bool(const std::string&)>& interrupt_when = {},
                            std::chrono::seconds limit = std::chrono::seconds(240)) {
  ChildResult result;
  // Everything the child needs is prepared before fork: it only redirects and execs.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) env_strings.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // The child writes to a terminal, so that it flushes every line as it does for a user; the
  // output arrives while it runs.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return result;
  }
  const std::string terminal = ptsname(master);
  const pid_t pid = fork();
  if (pid < 0) {
    close(master);
    return result;
  }
  if (pid == 0) {
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  result.started = true;
  const int fd = master;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool interrupted = false;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 200);
    if (ready > 0) {
      // End of output (EIO on a terminal): the child has closed it, normally by exiting.
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i)
        if (chunk[i] != '\r') result.output.push_back(chunk[i]);
      if (!interrupted && interrupt_when && interrupt_when(result.output)) {
        kill(pid, SIGINT);
        interrupted = true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.hung = true;
      break;
    }
  }
  close(fd);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, result.hung ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.hung = true;
    } else if (done == 0) {
      usleep(20000);
    }
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace consumer_test

#endif  // MORLO_TESTS_CONSUMER_CHILD_PROCESS_H
