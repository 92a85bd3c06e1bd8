// The colour wheel: red to green over the first third, green to blue over the second, blue back
// to red over the last.

#include "shared-bindings/rainbowio/__init__.h"

#include <cmath>

// Truncated and clamped to 0..255: a position just below 256 (255.5) would otherwise take
// the falling component below zero, and an infinite or NaN position gives no number at all.
static int32_t component(zy_float_t v) {
    if (!(v >= 0.0f)) {
        return 0; // below zero, or NaN from a NaN position
    }
    return v >= 255.0f ? 255 : (int32_t)v;
}

int32_t colorwheel(zy_float_t pos) {
    pos = pos - 256.0f * truncf(pos / 256.0f);
    if (pos < 0) {
        pos += 256.0f;
    }
    int32_t r, g, b;
    if (pos < 85.0f) {
        r = component(255.0f - pos * 3.0f);
        g = component(pos * 3.0f);
        b = 0;
    } else if (pos < 170.0f) {
        pos -= 85.0f;
        r = 0;
        g = component(255.0f - pos * 3.0f);
        b = component(pos * 3.0f);
    } else {
        pos -= 170.0f;
        r = component(pos * 3.0f);
        g = 0;
        b = component(255.0f - pos * 3.0f);
    }
    return r << 16 | g << 8 | b;
}
