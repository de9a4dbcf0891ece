#pragma once
// Reports of an eigen analysis on the message output: the eigenvalue table
// with frequencies and damping ratios, and the mode shapes with the
// participation factors over every second state (one generator each).
//
// Eigenvalues and vectors come in the solver's layout: a complex pair in two
// consecutive positions, positive imaginary part first, its vector in two
// consecutive columns (real part, imaginary part). Arrays are 0-based here;
// vectors by columns with leading dimension nm.

namespace kelvora {

// freq (Hz) and sgma (damping ratio) receive one value per eigenvalue; the
// table shows err, the solver's error code, in its last line.
void MODAL_EIG_TABLE(int n, int err, int nm, const double* rr, const double* ri, double* freq, double* sgma);

// ev: right eigenvectors of (rr, ri); ev2 with (lr, li): the eigen solution of
// the transposed matrix, whose vectors are the left eigenvectors.
void MODAL_MODE_SHAPES(int n, int nm, const double* ev, const double* ev2, const double* rr, const double* lr,
                       const double* ri, const double* li);

}  // namespace kelvora
