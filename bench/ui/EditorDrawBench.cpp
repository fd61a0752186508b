// The whole editor redrawn: the effect and its editor opened from the bundle as `kordel editor` opens them,
// then every control drawn again into the window's pixels, at a backing scale of 1 and of 2, in both window
// kinds. Prints one line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/HostedEffect.h"
#include "hosts/editor/EditorWindow.h"
#include "platform/views/HIToolbox.h"

namespace {

// The median of seven runs of `iterations` full redraws, in milliseconds per redraw.
double MeasureRedraws(WindowRef window, int iterations)
{
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) {
            KWindowInvalidate(window);
            KWindowUpdate(window);
        }
        const auto end = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::milli>(end - start).count() / iterations);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main()
{
    for (const bool compositing : {true, false})
        for (const double scale : {1.0, 2.0}) {
            KSetBackingScale(scale);
            std::string error;
            std::unique_ptr<HostedEffect> effect = HostedEffect::OpenFromSearchPath(error);
            if (!effect || effect->Prepare(44100.0, 512) != noErr) {
                std::fprintf(stderr, "kordel-bench-editor: %s\n", error.empty() ? "the effect did not start" : error.c_str());
                return 1;
            }
            std::unique_ptr<EditorWindow> editor = EditorWindow::Open(effect->Unit(), compositing, error);
            if (!editor) {
                std::fprintf(stderr, "kordel-bench-editor: %s\n", error.c_str());
                return 1;
            }
            PumpEditorEvents(0.05);
            // The first redraw prerenders the static backgrounds of a non-composited window.
            KWindowInvalidate(editor->Window());
            KWindowUpdate(editor->Window());
            std::printf("whole editor redrawn, %s window, scale %.0f: %.2f ms\n",
                        compositing ? "composited" : "non-composited", scale, MeasureRedraws(editor->Window(), 20));
            editor.reset();
            effect.reset();
        }
    return 0;
}
