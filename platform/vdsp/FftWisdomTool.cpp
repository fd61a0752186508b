// A build step: makes every plan of the vector library with FFTW's estimate and writes the wisdom FFTW
// keeps of them, with the CPU's vector extensions, as a C++ source. Usage: kordel-fft-wisdom OUT.cpp
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vdsp/FftPlanning.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: kordel-fft-wisdom OUT.cpp\n", stderr);
        return 2;
    }
    for (unsigned log2n = kVdspMinLog2n; log2n <= kVdspMaxLog2n; ++log2n) {
        VdspLengthPlans plans;
        if (!VdspMakeLengthPlans(log2n, 0, plans)) {
            std::fprintf(stderr, "kordel-fft-wisdom: FFTW made no plans for 2^%u points\n", log2n);
            return 1;
        }
        VdspDestroyLengthPlans(plans);
    }
    char* wisdom = fftwf_export_wisdom_to_string();
    if (!wisdom || std::strstr(wisdom, ")\"") != nullptr) {
        std::fputs("kordel-fft-wisdom: FFTW gave no wisdom that a raw string can hold\n", stderr);
        return 1;
    }
    const std::string out = argv[1], part = out + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "kordel-fft-wisdom: cannot write %s: %s\n", part.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(f,
                 "// Made by kordel-fft-wisdom when the library was built.\n"
                 "extern const unsigned kVdspStoredSimd = 0x%xu;\n"
                 "extern const char kVdspStoredWisdom[] = R\"(%s)\";\n",
                 VdspSimdSignature(), wisdom);
    fftwf_free(wisdom);
    if (std::fclose(f) != 0 || std::rename(part.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "kordel-fft-wisdom: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
