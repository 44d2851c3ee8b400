/* Sanitizer defaults for every test program, also when it is started at build
   time for test discovery: leak checking stops the world with ptrace, which the
   user-mode emulator cannot do, and fake stacks would hide frames from the
   collector's conservative stack scan. */
const char* __asan_default_options(void) {
  return "detect_stack_use_after_return=0:detect_leaks=0";
}
const char* __ubsan_default_options(void) {
  return "print_stacktrace=1:halt_on_error=1";
}
