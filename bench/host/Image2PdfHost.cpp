// A program that converts one image to PDF through Image2Pdf and does nothing else, linked against
// the platform alone: what a host program pays for a conversion, loading the platform's libraries
// included, with a peak memory of its own (bench_tiff_pdf runs it beside tiff2pdf).
//
// usage: image2pdf_host IMAGE PDF
// Writes one line to standard output: Image2Pdf's code, then the call's own time and processor
// time in milliseconds (the program's time less its start). Exits 0 when the image was converted,
// 5 when the call failed.

#include <vesk/pdfutil.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

double cpuMs() {
  struct timespec now {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: image2pdf_host IMAGE PDF\n");
    return 2;
  }
  const double cpuBefore = cpuMs();
  const auto before = std::chrono::steady_clock::now();
  const int code = Image2Pdf(argv[1], argv[2]);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  std::printf("%d %.3f %.3f\n", code, ms, cpuMs() - cpuBefore);
  return code == 0 ? 0 : 5;
}
