// A clean simulation for every test: no configuration from the environment, the default camera,
// zero capture latency.
#ifndef MORLO_TESTS_SDK_SIMULATION_FIXTURE_H
#define MORLO_TESTS_SDK_SIMULATION_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Morlo/Simulation.h"

class SdkSimulationTest : public ::testing::Test {
 protected:
  void SetUp() override { restoreCleanSimulation(); }
  void TearDown() override { restoreCleanSimulation(); }

  static void restoreCleanSimulation() {
    unsetenv(Morlo::Simulation::camerasVariable);
    unsetenv(Morlo::Simulation::latencyVariable);
    unsetenv(Morlo::Simulation::seedVariable);
    unsetenv(Morlo::Simulation::faultsVariable);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
  }
};

#endif  // MORLO_TESTS_SDK_SIMULATION_FIXTURE_H
