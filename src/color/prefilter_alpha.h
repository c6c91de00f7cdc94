// The low-pass filter of an image with alpha.
#pragma once

#include <cstdint>

// The separable 3-tap filter of LowPassFilter (centre weight lpfk) on the
// colours as they are seen: premultiplied colour and alpha are filtered
// alike and the colour is their ratio, so that transparent neighbours lend
// no colour. Alpha itself stays as it is, and so do pixels of alpha 0 and
// the border rows and columns.
void LowPassFilterAlpha(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, const uint8_t* A,
                        double lpfk);
