// The wrap of a running synthesis phase from above, "while p > 50 pi: p = p - 50 pi" in single precision,
// computed without one pass per 50 pi: the result is the loop's, bit for bit, for every finite p.
#pragma once

inline constexpr float kKordelFiftyPi = 157.0796356201172f;

// Any finite p. Phases so large that subtracting 50 pi no longer changes them (from about 2^32 on) become
// their remainder modulo 50 pi, computed in double precision and rounded to single. NaN comes back as NaN;
// +infinity comes back as +infinity (the caller restarts such phases).
float KordelWrapPhase(float p);
