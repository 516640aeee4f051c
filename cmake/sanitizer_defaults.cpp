// Leaks that LeakSanitizer finds inside the GL driver (Mesa's software rasteriser and the LLVM it compiles shaders
// with), which is not instrumented and keeps some blocks for the life of the process. Only those libraries are
// listed: a leak with one of our frames below them still shows unless a driver frame is on its stack. fontconfig
// likewise: now and then it leaves a block of its own behind after FcFini (seen as one 192-byte block with only
// its frames on the stack, in a run of the game that passed).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:swrast_dri.so\n"
         "leak:kms_swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n";
}

// The leak check's thread stop reads the dynamic thread-local blocks it saw handed out through __tls_get_addr; with
// the GL driver's libraries loaded at run time (and the game makes its device again around films) it could read a
// stale entry there and crash at exit after a passing run. Without that tracking it reads each thread's static block
// and stacks only, and still finds leaks.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
