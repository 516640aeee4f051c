// Leaks that LeakSanitizer finds inside the GL driver (Mesa's software rasteriser and the LLVM it compiles shaders
// with), which is not instrumented and keeps some blocks for the life of the process. Only those libraries are
// listed: a leak with one of our frames below them still shows unless a driver frame is on its stack.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:kms_swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n";
}
