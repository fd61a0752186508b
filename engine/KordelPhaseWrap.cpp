// The wrap of a synthesis phase from above, reproduced binade by binade: inside one binade every step of
// the loop subtracts the same amount once two steps in a row have (a rounding tie settles after one step),
// so the steps that stay inside it are taken at once.
#include "engine/KordelPhaseWrap.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float BinadeFloor(float p)
{
    uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    bits &= 0xFF800000u;
    float lo;
    std::memcpy(&lo, &bits, sizeof lo);
    return lo;
}

}  // namespace

float KordelWrapPhase(float p)
{
    const float c = kKordelFiftyPi;
    if (std::isinf(p)) return p;
    while (p > c) {
        const float q = p - c;
        if (q == p) return float(std::fmod(double(p), double(c)));
        // A step stays on the binade's grid only while its exact result does (p - c >= lo, in double,
        // where that difference is exact); the steps that end below lo round on the finer grid.
        const double lo = BinadeFloor(p);
        if (double(p) - double(c) < lo || double(q) - double(c) < lo) {
            p = q;
            continue;
        }
        const float q2 = q - c;
        const float s1 = p - q;
        if (s1 != q - q2) {
            p = q;
            continue;
        }
        // From q on, every step from an x with x - c >= lo subtracts s1.
        const double steps = std::floor((double(q) - lo - double(c)) / double(s1)) + 1.0;
        p = float(double(q) - steps * double(s1));
    }
    return p;
}
