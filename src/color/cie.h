// Conversions of one colour between RGB (0..255, treated as linear) and
// CIE L*a*b* / L*u*v*. Pure functions: nothing is clamped, nothing reported.
#pragma once

void RGBtoLAB(double R, double G, double B, double* L, double* a, double* b);
void LABtoRGB(double L, double a, double b, double* R, double* G, double* B);
void RGBtoLuv(double R, double G, double B, double* L, double* u, double* v);
void LuvtoRGB(double L, double u, double v, double* R, double* G, double* B);
