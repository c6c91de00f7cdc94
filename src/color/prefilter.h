// Preprocessing of the byte planes in place: low-pass filter and dark clamp.
#pragma once

#include <cstdint>

// Separable 3-tap low-pass filter with centre weight lpfk and side weights
// (1 - lpfk) * 0.5. Border rows and columns are left unchanged; a result
// outside 0..255 (lpfk outside 0..1) is clamped, NaN gives 0.
void LowPassFilter(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, double lpfk);

// Raises every sample below hasyori to hasyori (hasyori above 255 acts as 255).
void DarkClamp(int n, uint8_t* R, uint8_t* G, uint8_t* B, int hasyori);
