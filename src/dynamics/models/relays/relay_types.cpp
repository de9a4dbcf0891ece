// The relay types: type code, tag and model routine. A model joins the
// build by its routine here (its keywords are in the registry's keyword
// table); a type without a routine is refused by name when read.

#include "dynamics/models/relays/relay.h"

namespace kelvora {

namespace {

constexpr ProtModelType kRelayTypes[] = {
    {101, "PROT01", PROT01_MODEL},
    {102, "PROT02", nullptr},
    {103, "PROT03", PROT03_MODEL},
    {104, "PROT04", PROT04_MODEL},
    {105, "PROT05", PROT05_MODEL},
    {106, "PROT06", nullptr},
    {107, "PROT07", PROT07_MODEL},
    {108, "PROT08", PROT08_MODEL},
    {109, "PROT09", nullptr},
    {110, "PROT10", nullptr},
    {111, "PROT11", PROT11_MODEL},
    {112, "PROT12", PROT12_MODEL},
    {113, "PROT13", PROT13_MODEL},
    {114, "PROT14", PROT14_MODEL},
    {115, "PROT15", nullptr},
    {150, "CEY21", nullptr},
    {151, "7SA681", RELAY_7SA681_MODEL},
    {152, "D60-27/59", D60_27_59_MODEL},
    {153, "IAC-50/51", IAC_50_51_MODEL},
    {154, "D6021", nullptr},
    {155, "D60-68/78", nullptr},
    {156, "SEL311C21", nullptr},
    {157, "REL51121", nullptr},
    {158, "IAV-27/59", IAV_27_59_MODEL},
    {159, "REL511-27/59", REL511_27_59_MODEL},
    {160, "SEL311C-68/78", nullptr},
    {161, "REL511-68/78", nullptr},
    {162, "CEB-68/78", nullptr},
    {163, "CEX-68/78", nullptr},
    {164, "STV24", STV24_MODEL},
    {165, "CEH40", nullptr},
    {166, "SEL351A-50/51", SEL351A_50_51_MODEL},
};

}  // namespace

const ProtModelType* PROT_MODEL_TYPE_OF(int type) {
  for (const ProtModelType& t : kRelayTypes)
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace kelvora
