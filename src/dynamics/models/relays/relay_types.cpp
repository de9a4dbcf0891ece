// The relay types: type code, tag and model routine (the keywords are in
// the registry's keyword table). A type without a routine would be refused
// by name when read.

#include "dynamics/models/relays/relay.h"

namespace kelvora {

namespace {

constexpr ProtModelType kRelayTypes[] = {
    {101, "PROT01", PROT01_MODEL},
    {102, "PROT02", PROT02_MODEL},
    {103, "PROT03", PROT03_MODEL},
    {104, "PROT04", PROT04_MODEL},
    {105, "PROT05", PROT05_MODEL},
    {106, "PROT06", PROT06_MODEL},
    {107, "PROT07", PROT07_MODEL},
    {108, "PROT08", PROT08_MODEL},
    {109, "PROT09", PROT09_MODEL},
    {110, "PROT10", PROT10_MODEL},
    {111, "PROT11", PROT11_MODEL},
    {112, "PROT12", PROT12_MODEL},
    {113, "PROT13", PROT13_MODEL},
    {114, "PROT14", PROT14_MODEL},
    {115, "PROT15", PROT15_MODEL},
    {150, "CEY21", CEY21_MODEL},
    {151, "7SA681", RELAY_7SA681_MODEL},
    {152, "D60-27/59", D60_27_59_MODEL},
    {153, "IAC-50/51", IAC_50_51_MODEL},
    {154, "D6021", D6021_MODEL},
    {155, "D60-68/78", D60_68_78_MODEL},
    {156, "SEL311C21", SEL311C21_MODEL},
    {157, "REL51121", REL51121_MODEL},
    {158, "IAV-27/59", IAV_27_59_MODEL},
    {159, "REL511-27/59", REL511_27_59_MODEL},
    {160, "SEL311C-68/78", SEL311C_68_78_MODEL},
    {161, "REL511-68/78", REL511_68_78_MODEL},
    {162, "CEB-68/78", CEB_68_78_MODEL},
    {163, "CEX-68/78", CEX_68_78_MODEL},
    {164, "STV24", STV24_MODEL},
    {165, "CEH40", CEH40_MODEL},
    {166, "SEL351A-50/51", SEL351A_50_51_MODEL},
};

}  // namespace

const ProtModelType* PROT_MODEL_TYPE_OF(int type) {
  for (const ProtModelType& t : kRelayTypes)
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace kelvora
