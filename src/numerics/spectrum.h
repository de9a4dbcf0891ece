#pragma once
// In-place radix-2 complex FFT and Bartlett's averaged power spectrum of a
// uniformly sampled signal.

namespace kelvora {

// data: nn complex values, real and imaginary parts interleaved (2 nn
// doubles), replaced by X(k) = sum over m of x(m) exp(isign 2 pi i m k / nn).
// No 1/nn factor in either direction. nn must be a power of two.
void FFT_RADIX2(double* data, int nn, int isign);

// spectrum (m values): mean-square amplitude at (j - 1) / (2m) cycles per
// sample, from 2k segments of 2m samples windowed with the Bartlett window,
// two segments per transform. Without overlap 4km samples are read, with
// overlap (2k + 1) m. w1 (4m) and w2 (m) are work arrays; m a power of two.
// Returns false, writing nothing, when m or k is below 1, m is not a power of
// two, or fewer samples than needed are available.
bool POWER_SPECTRUM_BARTLETT(double* spectrum, int m, int k, int nsamples, bool overlap, const double* samples,
                             double* w1, double* w2);

}  // namespace kelvora
