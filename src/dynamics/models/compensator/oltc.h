#pragma once
// On-load tap changers on a tap-changing transformer branch: the branch
// leaves the network matrix and the model carries its series current, with
// the tap as a bounded state. OLTC01 drives the tap continuously through a
// lead-lag and a lag on the controlled voltage's error; OLTC02 steps it at
// one tap step per Tc seconds once the voltage has stayed outside its band
// for Td seconds.

namespace kelvora {

inline constexpr int OLTC01_TYPE = 31;
inline constexpr int OLTC02_TYPE = 32;

void OLTC01_MODEL(int mode, int i, int& arg, int entry);
void OLTC02_MODEL(int mode, int i, int& arg, int entry);

}  // namespace kelvora
