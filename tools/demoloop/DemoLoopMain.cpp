// kordel-demo-loop: writes the project's demo loop as a 32-bit float stereo WAV file.
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/demoloop/DemoLoop.h"

namespace {

// Reads an output path and optional rate, bars and tempo, synthesises the loop and writes it
// through libsndfile. Arguments are checked here only for form; their ranges are checked by the
// synthesis, whose exception becomes an error message. The two channels are interleaved just
// before writing. The exit status is 2 for bad arguments, 1 for a failed write and 0 for success.
int Usage()
{
    std::fprintf(stderr, "usage: kordel-demo-loop OUT.wav [--rate HZ] [--bars N] [--tempo BPM]\n");
    return 2;
}

// Accepts the text only if strtod consumes it whole: "44k" stops at the k and an empty text
// consumes nothing. errno is cleared first because strtod sets it on overflow but does not reset
// it on success.
bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    DemoLoopOptions options;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" || arg == "--bars" || arg == "--tempo") {
            double value = 0.0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], value)) {
                std::fprintf(stderr, "kordel-demo-loop: %s needs a number\n", arg.c_str());
                return 2;
            }
            // Steps onto the value, so argv[i] below is its text and a negative number is not
            // taken for an option.
            ++i;
            if (arg == "--rate") {
                // libsndfile stores the rate as an int, so a fraction would be lost in the file.
                if (value != double(long(value))) {
                    std::fprintf(stderr, "kordel-demo-loop: --rate needs a whole number of hertz, not %s\n", argv[i]);
                    return 2;
                }
                options.sampleRate = value;
            } else if (arg == "--tempo") {
                options.tempoBpm = value;
            } else {
                if (value != double(int(value))) {
                    std::fprintf(stderr, "kordel-demo-loop: --bars needs a whole number, not %s\n", argv[i]);
                    return 2;
                }
                options.bars = int(value);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kordel-demo-loop: unknown option %s\n", arg.c_str());
            return Usage();
        } else if (out) {
            return Usage();
        } else {
            out = argv[i];
        }
    }
    if (!out) return Usage();

    DemoLoop loop;
    try {
        loop = KordelSynthesiseDemoLoop(options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "kordel-demo-loop: %s\n", e.what());
        return 2;
    }

    SF_INFO info{};
    info.samplerate = int(loop.sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(out, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "kordel-demo-loop: cannot write %s: %s\n", out, sf_strerror(nullptr));
        return 1;
    }
    // WAV stores left and right alternately, so frame i occupies entries 2i and 2i + 1.
    std::vector<float> interleaved(2 * loop.left.size());
    for (size_t i = 0; i < loop.left.size(); ++i) {
        interleaved[2 * i] = loop.left[i];
        interleaved[2 * i + 1] = loop.right[i];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), sf_count_t(loop.left.size()));
    // Closed before the result is judged, because closing can itself fail; the count above is in
    // frames, not single samples.
    const int closed = sf_close(file);
    if (written != sf_count_t(loop.left.size()) || closed != 0) {
        std::fprintf(stderr, "kordel-demo-loop: writing %s failed\n", out);
        return 1;
    }
    std::printf("%s: %d bars at %g BPM, %zu frames at %g Hz\n", out, loop.bars, loop.tempoBpm, loop.left.size(),
                loop.sampleRate);
    return 0;
}
