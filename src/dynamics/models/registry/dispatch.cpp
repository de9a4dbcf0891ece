/*
 * Routes calls for dynamic models to the routine of their type and runs clearing, saving and
 * restoring over all family tables. Two constant tables drive it: one maps keywords and type codes
 * to routines, the other lists the table functions of each family. When reading, a call carries a
 * type code, as no entry exists yet; in other modes it carries a registry entry, from which type
 * and instance are taken. A saved set consists of the registry tables, the chain heads of the
 * buses and each family's own copy, and these belong together, since they refer to each other by
 * index.
 */
#include "dynamics/models/registry/dispatch.h"

#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/compensator/oltc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/relays/relay.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

// The dispatch functions here set this only when they refuse a call and do not reset it, so an
// earlier error stays visible until a caller clears it.
std::int32_t DYN_STATUS = 0;
DynLine DYN_EDIT_LINE;
std::array<DynLine, DYN_EXTRA_LINES + 1> DBF1;
std::array<DynLine, DYN_EXTRA_LINES + 1> DBF2;
std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL0;
std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL1;
std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL2;
std::int32_t DYN_EDIT_NF0 = 0, DYN_EDIT_NF1 = 0, DYN_EDIT_NF2 = 0;
std::int32_t DYN_EDIT_NL1 = 0, DYN_EDIT_NL2 = 0;
// Counts the lines read successfully through DYN_READ_DATA_LINE; nothing here sets it back to 0
// for a new file.
std::int32_t DYN_LINE_NUMBER = 0;
// Unit that DYN_WRITE_DATA_LINE writes to, looked up at each call, so changing it redirects the
// lines that follow.
std::int32_t DYN_WRITE_UNIT = 2;

// Text beyond DYN_LINE_LENGTH characters is cut off without a message.
void DYN_SET_LINE(DynLine& line, std::string_view text) {
  line.assign(text.substr(0, std::min(text.size(), DYN_LINE_LENGTH)));
}

namespace {

// Relays and area generation controls keep their own tables: reading hands
// them the type code, every other mode their own number.
void relay_routine(int mode, int instance, int& arg, int n) {
  // When reading, n is the type code, because dispatch passes its own n through. In other modes
  // dispatch refuses category 0 before it gets here.
  PROT_MODEL_DISPATCH(mode, mode == DYN_MODE_READ ? n : instance, arg);
}
void agc_routine(int mode, int instance, int& arg, int n) {
  int k = mode == DYN_MODE_READ ? n : instance;
  AGC_MODEL_RUN(mode, k, arg);
}

// Keywords in matching order; first match wins. Families whose models are
// not in this build carry no routine: their lines are refused by name.
constexpr DynModelType kTypes[] = {
    {1, "SM01", nullptr, DYN_CAT_SGEN, SM01_MODEL},
    {2, "SM02", nullptr, DYN_CAT_SGEN, SM02_MODEL},
    {3, "SM03", nullptr, DYN_CAT_SGEN, SM03_MODEL},
    {4, "SM04", nullptr, DYN_CAT_SGEN, SM04_MODEL},
    {5, "SM05", nullptr, DYN_CAT_SGEN, SM05_MODEL},
    {10, "BINF", nullptr, DYN_CAT_IBUS, BINF_MODEL},
    {11, "SVC01", nullptr, DYN_CAT_SVC, SVC01_MODEL},
    {12, "SVC02", nullptr, DYN_CAT_SVC, SVC02_MODEL},
    {21, "HVDC01", nullptr, DYN_CAT_HVDC, DCLINK01_MODEL},
    {31, "OLTC1", nullptr, DYN_CAT_OLTC, OLTC01_MODEL},
    {32, "OLTC2", nullptr, DYN_CAT_OLTC, OLTC02_MODEL},
    {41, "CSC01", nullptr, DYN_CAT_TCSC, CSC01_MODEL, CSC01_LINEAR},
    {42, "CSC02", nullptr, DYN_CAT_TCSC, CSC02_MODEL, CSC02_LINEAR},
    {43, "CSC03", nullptr, DYN_CAT_TCSC, CSC03_MODEL, CSC03_LINEAR},
    {44, "CSC04", nullptr, DYN_CAT_TCSC, CSC04_MODEL, CSC04_LINEAR},
    {51, "IM01", nullptr, DYN_CAT_IMOT, IM01_MODEL},
    {61, "WGEN01", nullptr, DYN_CAT_WGEN, WGEN01_MODEL},
    {101, "PROT01", nullptr, 0, relay_routine},
    {102, "PROT02", nullptr, 0, relay_routine},
    {103, "PROT03", nullptr, 0, relay_routine},
    {104, "PROT04", nullptr, 0, relay_routine},
    {105, "PROT05", nullptr, 0, relay_routine},
    {106, "PROT06", nullptr, 0, relay_routine},
    {107, "PROT07", nullptr, 0, relay_routine},
    {108, "PROT08", nullptr, 0, relay_routine},
    {109, "PROT09", nullptr, 0, relay_routine},
    {110, "PROT10", nullptr, 0, relay_routine},
    {111, "PROT11", nullptr, 0, relay_routine},
    {112, "PROT12", nullptr, 0, relay_routine},
    {113, "PROT13", nullptr, 0, relay_routine},
    {114, "PROT14", nullptr, 0, relay_routine},
    {115, "PROT15", nullptr, 0, relay_routine},
    {150, "CEY21", nullptr, 0, relay_routine},
    {151, "7SA681", nullptr, 0, relay_routine},
    {152, "D6027", "D6059", 0, relay_routine},
    {153, "IAC50", "IAC51", 0, relay_routine},
    {154, "D6021", nullptr, 0, relay_routine},
    {155, "D6068", "D6078", 0, relay_routine},
    {156, "SEL311C21", nullptr, 0, relay_routine},
    {157, "REL51121", nullptr, 0, relay_routine},
    {158, "IAV27", "IAV59", 0, relay_routine},
    {159, "REL51127", "REL51159", 0, relay_routine},
    {160, "SEL311C68", "SEL311C78", 0, relay_routine},
    {161, "REL51168", "REL51178", 0, relay_routine},
    {162, "CEB68", "CEB78", 0, relay_routine},
    {163, "CEX68", "CEX78", 0, relay_routine},
    {164, "STV24", nullptr, 0, relay_routine},
    {165, "CEH40", nullptr, 0, relay_routine},
    {166, "SEL35150", "SEL35151", 0, relay_routine},
    {201, "AGC01", nullptr, 0, agc_routine},
    {202, "AGC02", nullptr, 0, agc_routine},
    {203, "AGC03", nullptr, 0, agc_routine},
    {0, "-999", nullptr, 0, nullptr},
};

// Each operation on the whole model set loops over this table, so a family left out would keep old
// data after a clear and be missing from a save. The last function is given only for families that
// must follow a removed registry entry; DYN_FAMILY_DIN_REMOVED skips the rows without one.
constexpr DynFamilyTable kFamilies[] = {
    {"SGen", MAQ_TABLE_CLEAR, MAQ_TABLE_SAVE, MAQ_TABLE_RESTORE, MAQ_TABLE_DROP_SAVED},
    // Controller tables run parallel to the machine slots.
    {"Reg Vel.", REGV_TABLE_CLEAR, REGV_TABLE_SAVE, REGV_TABLE_RESTORE, REGV_TABLE_DROP_SAVED},
    // The machine table moves its own indices when it deletes a machine.
    {"B.Infin.", BINF_TABLE_CLEAR, BINF_TABLE_SAVE, BINF_TABLE_RESTORE, BINF_TABLE_DROP_SAVED, BINF_DIN_REMOVED},
    {"IndMotor", IMOTOR_TABLE_CLEAR, IMOTOR_TABLE_SAVE, IMOTOR_TABLE_RESTORE, IMOTOR_TABLE_DROP_SAVED,
     IMOTOR_DIN_REMOVED},
    {"SVC", SVC_TABLE_CLEAR, SVC_TABLE_SAVE, SVC_TABLE_RESTORE, SVC_TABLE_DROP_SAVED, SVC_DIN_REMOVED},
    {"HVDC", HVDC_TABLE_CLEAR, HVDC_TABLE_SAVE, HVDC_TABLE_RESTORE, HVDC_TABLE_DROP_SAVED, HVDC_DIN_REMOVED},
    {"TCSC", TCSC_TABLE_CLEAR, TCSC_TABLE_SAVE, TCSC_TABLE_RESTORE, TCSC_TABLE_DROP_SAVED, TCSC_DIN_REMOVED},
    {"WGEN", WGEN_TABLE_CLEAR, WGEN_TABLE_SAVE, WGEN_TABLE_RESTORE, WGEN_TABLE_DROP_SAVED, WGEN_DIN_REMOVED},
    {"OLTC", ULTC_TABLE_CLEAR, ULTC_TABLE_SAVE, ULTC_TABLE_RESTORE, ULTC_TABLE_DROP_SAVED, ULTC_DIN_REMOVED},
    // Not in the registry, but read and replaced with the same file.
    {"LoadM", LOADIN_TABLE_CLEAR, LOADIN_TABLE_SAVE, LOADIN_TABLE_RESTORE, LOADIN_TABLE_DROP_SAVED},
    // The controllers on the machine slots: exciters, transducers, stabilisers, limiters.
    {"Exciter", EXC_TABLES_CLEAR, EXC_TABLES_SAVE, EXC_TABLES_RESTORE, EXC_TABLES_DROP_SAVED},
    // Area generation controls name machines by bus and id, not by entry.
    {"AGC", AGC_TABLES_CLEAR, AGC_TABLES_SAVE, AGC_TABLES_RESTORE, AGC_TABLES_DROP_SAVED},
    // Relays name their branches and buses by number, not by entry.
    {"Prot", PROT_TABLES_CLEAR, PROT_TABLES_SAVE, PROT_TABLES_RESTORE, PROT_TABLES_DROP_SAVED},
};

// Resolves n to a type and an instance, then calls the routine of that type. For example, entry 7
// with type 11 and instance 2 ends in SVC01_MODEL(mode, 2, arg, 7), while reading with n = 11 ends
// in SVC01_MODEL(mode, 1, arg, 11).
void dispatch(int mode, int n, int& arg) {
  int type = n;
  int instance = 1;
  if (mode != DYN_MODE_READ) {
    // An entry that is out of range or switched off is skipped silently: arg and DYN_STATUS stay
    // as they are, so a caller can loop over all entries without testing them.
    if (n < 1 || n > DIN.count() || !IS_TRUE(DIN[n].active)) return;
    type = DIN[n].type;
    instance = DIN[n].instance;
  }
  const DynModelType* t = DYN_MODEL_TYPE_OF(type);
  // Outside reading only registry members are dispatched by entry; every
  // type of the table has its routine.
  if (t == nullptr || t->routine == nullptr || (t->category == 0 && mode != DYN_MODE_READ)) {
    // Also reached for type 0, the "-999" row, which has no routine.
    MSG_WRITE_NO_MODEL("Mod Din.", type, EXTNUM{});
    DYN_STATUS = status::DATA_ERROR;
    return;
  }
  t->routine(mode, instance, arg, n);
}

// One saved copy of the registry. The heads are link numbers, so they are valid only with the
// links saved at the same moment; the bus b has its head at position b - 1. The fields mean
// something only while held is true.
struct SavedRegistry {
  bool held = false;
  Table<DIN_REC> din;
  Table<DINONBUS_REC> links;
  std::vector<std::int32_t> heads;
  std::int32_t relays = 0, agcs = 0;
};
SavedRegistry saved;

}  // namespace

// The count includes the closing "-999" row, whose routine is null, so a caller that walks the
// table has to allow for it.
const DynModelType* DYN_MODEL_TYPES(int& count) {
  count = static_cast<int>(std::size(kTypes));
  return kTypes;
}

// Returns null for an unknown code; the pointer otherwise refers to the constant table and stays
// valid.
const DynModelType* DYN_MODEL_TYPE_OF(int type) {
  for (const DynModelType& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// Strips blanks on both sides and then compares the whole word, with case counting. Both keywords
// of a row give the same code: " D6059 " and "D6027" each set type to 152, so the code alone does
// not tell which was written.
void DYN_KEYWORD_TO_TYPE(std::string_view keyword, int& type) {
  std::size_t b = 0;
  while (b < keyword.size() && keyword[b] == ' ') ++b;
  std::size_t e = keyword.size();
  while (e > b && keyword[e - 1] == ' ') --e;
  const std::string_view word = keyword.substr(b, e - b);
  for (const DynModelType& t : kTypes) {
    if (word == t.keyword || (t.keyword_alt != nullptr && word == t.keyword_alt)) {
      type = t.type;
      return;
    }
  }
}

void DYN_DISPATCH_DIN(int mode, int n, int& arg) { dispatch(mode, n, arg); }
void DYN_MODEL_CALL(int mode, int n, int& arg) { dispatch(mode, n, arg); }

// Counterpart of dispatch for the routines that work on a double. Only the CSC rows carry such a
// routine; an active entry of another type gets the message and the error status, and value is not
// touched.
void DYN_DISPATCH_DIN_LIN(int mode, int n, double& value) {
  int type = n;
  int instance = 1;
  if (mode != DYN_MODE_READ) {
    if (n < 1 || n > DIN.count() || !IS_TRUE(DIN[n].active)) return;
    type = DIN[n].type;
    instance = DIN[n].instance;
  }
  const DynModelType* t = DYN_MODEL_TYPE_OF(type);
  if (t != nullptr && t->linear != nullptr) {
    t->linear(mode, instance, value);
    return;
  }
  MSG_WRITE_NO_MODEL("Mod Din.", type, EXTNUM{});
  DYN_STATUS = status::DATA_ERROR;
}

// The number advances only after a successful read, so at the end of the file or on an error it
// still names the last line that was read.
int DYN_READ_DATA_LINE(std::string& line) {
  const int ios = rt::UNIT_READ_LINE(DYN_READ_UNIT, line);
  if (ios == rt::IOSTAT_OK) ++DYN_LINE_NUMBER;
  return ios;
}

int DYN_WRITE_DATA_LINE(std::string_view line) { return rt::UNIT_WRITE_LINE(DYN_WRITE_UNIT, line); }

// Pads short lines with blanks to the width; a line already that long is written whole, not cut.
int DYN_WRITE_DATA_LINE_PADDED(std::string_view line, std::size_t width) {
  if (line.size() >= width) return DYN_WRITE_DATA_LINE(line);
  std::string record(line);
  record.resize(width, ' ');
  return DYN_WRITE_DATA_LINE(record);
}

const DynFamilyTable* DYN_FAMILY_TABLES(int& count) {
  count = static_cast<int>(std::size(kFamilies));
  return kFamilies;
}

// The families go first, while the registry entries they refer to still exist.
void DYN_REGISTRY_CLEAR() {
  // Every family empties its own table.
  for (const DynFamilyTable& f : kFamilies) f.clear();
  DIN_CLEAR_ENTRIES();
}

// DIN_REMOVE calls this after the entries have closed up, so a family index above entry now has to
// be one lower.
void DYN_FAMILY_DIN_REMOVED(int entry) {
  for (const DynFamilyTable& f : kFamilies)
    if (f.din_removed != nullptr) f.din_removed(entry);
}

// Replaces an earlier saved copy. If either registry table cannot be copied, held stays false and
// a later restore does nothing, although the families have been told to save all the same.
void DYN_MODELS_SAVE() {
  saved.held = saved.din.copy_from(DIN) && saved.links.copy_from(DINONBUS);
  saved.heads.assign(static_cast<std::size_t>(BUS.count()), 0);
  for (int b = 1; b <= BUS.count(); ++b) saved.heads[static_cast<std::size_t>(b - 1)] = BUS[b].DYNHEAD;
  saved.relays = DYN_RELAY_COUNT;
  saved.agcs = DYN_AGC_COUNT;
  for (const DynFamilyTable& f : kFamilies) f.save();
}

// Puts the saved set back once and then gives up the copy; use DYN_MODELS_RESTORE_KEEP to be able
// to restore again.
void DYN_MODELS_RESTORE() {
  if (!saved.held) return;
  DYN_MODELS_RESTORE_KEEP();
  DYN_MODELS_DROP_SAVED();
}

// Without a held copy this returns at once and the current models stay.
void DYN_MODELS_RESTORE_KEEP() {
  if (!saved.held) return;
  DIN.copy_from(saved.din);
  DINONBUS.copy_from(saved.links);
  // Heads go back by bus position, not by bus number, so the buses must be in the same order as at
  // the save. The smaller count bounds the loop: with 100 saved heads and 90 buses now, only the
  // first 90 are used.
  const int buses = std::min(BUS.count(), static_cast<int>(saved.heads.size()));
  for (int b = 1; b <= buses; ++b) BUS[b].DYNHEAD = saved.heads[static_cast<std::size_t>(b - 1)];
  DYN_RELAY_COUNT = saved.relays;
  DYN_AGC_COUNT = saved.agcs;
  // The copied tables bypassed registration, so the state total is rebuilt from the restored
  // entries before the families restore theirs.
  DIN_COUNT_STATES();
  for (const DynFamilyTable& f : kFamilies) f.restore();
}

bool DYN_MODELS_SAVED() { return saved.held; }

// Clearing held first makes later restores do nothing; then the memory of the table copies is
// released and each family drops its own copy. The current models are not affected.
void DYN_MODELS_DROP_SAVED() {
  saved.held = false;
  saved.din.release();
  saved.links.release();
  saved.heads.clear();
  for (const DynFamilyTable& f : kFamilies) f.drop();
}

}  // namespace kelvora
