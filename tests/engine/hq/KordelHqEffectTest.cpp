// The bundle's two effects, opened the way a host opens them: each subtype of the info file builds the
// effect on its own engine, says which through its engine property, reports the same latency and parameters,
// and the HQ effect at its defaults passes the input through exactly, 2048 samples late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/KordelIdentifiers.h"
#include "hosts/common/HostedEffect.h"
#include "tests/engine/EngineTestSignals.h"

namespace {

std::vector<float> RenderThrough(HostedEffect& effect, const std::vector<float>& in, std::vector<float>& right)
{
    std::vector<float> left(in.size());
    right.assign(in.size(), 0.0f);
    for (size_t pos = 0; pos < in.size(); pos += 512) {
        const UInt32 n = UInt32(std::min<size_t>(512, in.size() - pos));
        EXPECT_EQ(effect.Render(&in[pos], &in[pos], &left[pos], &right[pos], n), noErr);
    }
    return left;
}

TEST(KordelHqEffect, EachSubtypeRunsItsOwnEngineBehindTheSameGlue)
{
    const auto in = engine_test::Noise(44100, 5, 0.4f);
    std::vector<std::vector<float>> outputs;
    for (size_t kind = 0; kind < std::size(kKordelEngines); ++kind) {
        SCOPED_TRACE(kKordelEngines[kind].name);
        std::string error;
        auto effect = HostedEffect::OpenFromBundle(KORDEL_BUNDLE_DIR, error, kKordelEngines[kind].subType);
        ASSERT_TRUE(effect) << error;
        ASSERT_EQ(effect->Prepare(44100.0, 512), noErr);
        SInt32 engine = -1;
        EXPECT_EQ(effect->GetPropertyInt(kProperty_Engine, engine), noErr);
        EXPECT_EQ(engine, SInt32(kind));
        EXPECT_EQ(effect->LatencyFrames(), kKordelLatencyFrames);
        EXPECT_EQ(effect->Parameters(true).size(), size_t(kKordelParameterCount));
        std::vector<float> right;
        outputs.push_back(RenderThrough(*effect, in, right));
        double apart = 0;
        for (size_t i = 0; i < in.size(); ++i) apart = std::max(apart, double(std::fabs(outputs.back()[i] - right[i])));
        EXPECT_LT(apart, 1e-3) << "the same input in both channels gives the same output in both";
    }
    ASSERT_EQ(outputs.size(), 2u);
    double hqError = 0, classicError = 0;
    for (size_t i = 4096; i < in.size(); ++i) {
        hqError = std::max(hqError, double(std::fabs(outputs[1][i] - in[i - 2048])));
        classicError = std::max(classicError, double(std::fabs(outputs[0][i] - in[i - 2048])));
    }
    EXPECT_LT(hqError, 1e-5) << "Kordel HQ passes the input through";
    EXPECT_GT(classicError, 1e-3) << "the classic engine's half-sample read head shows it is another engine";
}

}  // namespace
