// In the AddressSanitizer build, the leak check of a consumer test program covers the producer
// and the program, not Aravis' own leaks. Aravis 0.9.3 never frees the producer vendor name it
// asks for on every device discovery, nor the list of components that
// arv_camera_select_component fetches. Aravis is built without frame pointers, so allocations
// are traced with the slower unwinder, for the suppressions to see Aravis' frames.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_gentl_get_tl_info_str\n"
         "leak:arv_camera_select_component\n";
}
#endif

// In the ThreadSanitizer build, Aravis is not instrumented: what its own code does is ignored,
// what the producer and the test program do is checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif
