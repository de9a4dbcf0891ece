/*
 * Fills the numbered text table from a constant list of number and text pairs. DSA_MESSAGES_INIT
 * blanks the table, copies each text into the slot its number names, and declares the whole table
 * in use. The numbers are sparse and grouped by subject, so a slot without a row, such as 1008,
 * reads as blanks. Formats are stored as plain text and are not checked here; a mistake in one
 * shows only when its user formats with it. The table has no lock, so it must be filled before
 * other threads read it.
 */
#include "core/msg_table.h"

namespace kelvora {

FixedTable<FText<128>, MSG_TABLE_SLOTS> MSG_TABLE;

namespace {

// One row of the list below. Rows need not be in order or adjacent, since the number alone decides
// where a text lands.
struct Slot {
  // Index into MSG_TABLE, at most MSG_TABLE_SLOTS; the highest in use is 1238. Users fetch a text
  // by this number, so renumbering a row breaks them. If two rows carried the same number, the
  // later one would silently replace the earlier.
  int number;
  // For a format, the edit descriptors are an agreement with the code that supplies the items:
  // 1029 takes two integers, 1204 a text and two integers. Changing their count, order or type
  // means changing that code too. The <ret> in 1133 and 1137 is copied as it stands; nothing here
  // puts a width in its place.
  const char* text;
};

// Texts and formats exactly as their users expect them; slots 1133 and 1137
// keep their width expressions. Four lines of the case comparison are held so
// that they can be written and say what they compare: 1215 takes the unit id
// as the text it is (A2), 1227 and 1228 name the voltage limits, and 1238
// closes its quote (as an integer field, an MVAR label and an open quote they
// would fail to format or mislabel the limits).
constexpr Slot kSlots[] = {
    // Anarede reader
    {1, "('Warning(Ana): Cannot read ',A4,' before DBAR')"},
    {2, "('Warning(Ana): Cannot read ',A4,' before DLIN')"},
    // Distributed assessment and security regions
    {999, "-----------------------------------------------------------------------------"},
    {1000, "*****************************************************************************"},
    {1001, "*                       Dynamic Security Assessment - DSA                   *"},
    {1002, "('Launched on ',A9,' at',A8)"},
    {1003, "('Number of computers: ',I2)"},
    {1004, "('Process Management: Master and ',I2,' Slave Processes')"},
    {1005, "Computer Identification: "},
    {1006, "('Computer ',A20,' running ',I2,' Slave Process(es)')"},
    {1007, "('Error(DPS): Process rank ',I3,' unidentified sending message')"},
    {1009, "('Error(DPS): Message buffer overflow in process rank', I3)"},
    {1010, "('Error(DPS): Message from rank',I3,' did not get through')"},
    {1012, "('Error(DPS): Process rank ',I3,' unidentified receiving message')"},
    {1014, "('Error(DPS): Process rank ',I3,' could not get message')"},
    {1016, "('Slave rank #: ',I3)"},
    {1017, "Reading basecase"},
    {1018, "Error(DSA): Unable to read file"},
    {1019, "Error(DSA) Contingency definition file not found."},
    {1020, "User requested termination"},
    {1021, "Error(DSA): Base case did not converge"},
    {1022, "('Rank ',I3,': End of distributed processing')"},
    {1023, "('Total DPS Processing Time = ',F12.5,'s')"},
    {1024, "('Rank ',I3,': Waiting for Task from Master.')"},
    {1025, "('Rank ',I3,': Taking a break: no more task to do')"},
    {1026, "('Rank ',I3,': Running Power Flow')"},
    {1027, "('Finished Power Flow')"},
    {1028, "('Rank ',I3,': Running Power FlowContingency')"},
    {1029, "('Rank ',I3,': Finished Power Flow Contingency #',I3)"},
    {1030, "('Rank ',I3,': Finished Continuation Ctg No.',I3)"},
    {1031, "('Rank ',I3,': Finished Continuation with Ctg No.',I3)"},
    {1032, "('Rank ',I3,': Running Time Simulation Ctg No.',I3)"},
    {1033, "('Rank ',I3,': Finished Time Simulation Ctg No.',I3)"},
    {1034, "('Rank ',I3,': Finished Continuation Method w/ TDS Ctg No.',I3)"},
    {1035, "('Error(DPS): Rank ',I3,': Unknown Task Type!')"},
    {1036, "('Assessment Date and Time: ',A)"},
    {1037, "('EMS Case Title: ',A120)"},
    {1038, "('#Buses = ',I5,' #Generators = ',I5,' #Swings = ',I5)"},
    {1039, "('#Loads = ',I5,' #Branches = ',I5,'   #Areas = ',I5 )"},
    {1042, "(' V<=0.5  0.5<V<=0.6  0.6<V<=0.8  1.2<=V<1.4  1.4<=V<1.5  1.5<=V ')"},
    {1043, "(1X,I6,4(4X,I6,2X),2X,I6)"},
    {1044, "(' Pg < Pmin   Pg > Pmax   Qg < Qmin   Qg > Qmax')"},
    {1045, "(1X,I9,3(3X,I9))"},
    {1046, "Error(DSA): Contingency list is corrupted"},
    {1047, "Warning(DSA): List of Contingencies that Failed at OP"},
    {1048, "('Warning(DSA): Contingency: ',A30)"},
    {1049, "Base Case Operating Point:"},
    {1050, "(10X,'Group(',I1,') ',A10,': Pg =',F11.3,' MW')"},
    // Assessment tasks
    {1063, "('Task ',I4,' completed')"},
    {1064, "('Task ',I4,' assigned to process ', I3)"},
    // FTP transfer
    {1128, "Error(FTP): FTP failed"},
    {1129, "('Error(FTP): InternetOpen error = ', I5)"},
    {1130, "Internet session opened..."},
    {1131, "('Error(FTP): InternetConnect error = ',I5)"},
    {1132, "FTP Session opened..."},
    {1133, "('Error(FTP): Cannot set directory to ',A<ret>)"},
    {1134, "Directory found..."},
    {1135, "Current Directory:"},
    {1136, "Error(FTP): No file matching template found"},
    {1137, "('File copyied: ', A<ret>)"},
    {1138, "('File Date: ',I2,'/',I2,'/',I4,'  ',I2,':',I2)"},
    // File, assessment and message-passing errors
    {1139, "Error(File): Base case not saved"},
    {1140, "(A,1X,A)"},
    {1141, "Error(DSA): Task list empty"},
    {1142, "Error(DSA): DSA data is invalid"},
    {1143, "Error(DSA): Memory allocation failed"},
    {1144, "Error(DPS): Wrong Communicator"},
    {1145, "Error(DPS): Wrong buffer size"},
    {1146, "Error(DPS): Invalid data type"},
    {1147, "Error(DPS): Invalid Tag"},
    {1148, "Error(DPS): Invalid source or destination rank"},
    {1149, "Error(DPS): Unkown MPI error"},
    // Case comparison report
    {1200, "Previous File:"},
    {1201, "Bus Data"},
    {1202, "Same number of buses in both cases"},
    {1203, "('Different number of buses. Current = ',I5,' Previous = ',I5)"},
    {1204, "('Bus ',A8,' w/ different types. Current = ',I2,' Previous = ',I2)"},
    {1205, "('Bus ',A8,' w/ different voltages. Current = ',F7.3,' Previous = ',F7.3)"},
    {1206, "('Bus ',A8,' w/ different angles. Current = ',F7.1,' Previous = ',F7.1)"},
    {1207, "('Bus ',A8,' only in current file')"},
    {1208, "('Bus ',A8,' only in previous file')"},
    {1209, "Gen Unit Data"},
    {1210, "('Gen ',A8,' ID ',A2,' w/ different status. Current is ON')"},
    {1211, "('Gen ',A8,' ID ',A2,' w/ different status. Current is OFF')"},
    {1212, "('Gen ',A8,' ID ',A2,' w/ different   MW. Current = ',F9.1,' Previous = ',F9.1)"},
    {1213, "('Gen ',A8,' ID ',A2,' w/ different MVAR. Current = ',F9.1,' Previous = ',F9.1)"},
    {1214, "('Gen ',A8,' only in current file')"},
    {1215, "('Gen ',A8,' ID ',A2,' only in previous file')"},
    {1216, "LoadUnit Data"},
    {1217, "('Load ',A8,' ID ',A2,' w/ different status. Current is ON')"},
    {1218, "('Load ',A8,' ID ',A2,' w/ different status. Current is OFF')"},
    {1219, "('Load ',A8,' ID ',A2,' w/ different   MW. Current = ',F9.1,' Previous = ',F9.1)"},
    {1220, "('Load ',A8,' ID ',A2,' w/ different MVAR. Current = ',F9.1,' Previous = ',F9.1)"},
    {1221, "('Load ',A8,' only in current file')"},
    {1222, "('Load ',A8,' ID ',A2,' only in previous file')"},
    {1223, "Shunt Data"},
    {1224, "('Shunt ',A8,' controlling different buses. Current = ',A8,' Previous = ',A8)"},
    {1225, "('Shunt ',A8,' w/ different controlling modes. Current = ',I1,' Previous = ',I1)"},
    {1226, "('Shunt ',A8,' w/ different MVAR. Current = ',F9.1,' Previous = ',F9.1)"},
    {1227, "('Shunt ',A8,' w/ different Vmax. Current = ',F7.3,' Previous = ',F7.3)"},
    {1228, "('Shunt ',A8,' w/ different Vmin. Current = ',F7.3,' Previous = ',F7.3)"},
    {1229, "('Shunt ',A8,' only in current file')"},
    {1230, "('Shunt ',A8,' only in previous file')"},
    {1231, "Branch Data"},
    {1232, "('Branch ',A8,' - ',A8,'#',A2,' with different types. Current = ',I2,' Previous = ',I2)"},
    {1233, "('Branch ',A8,' - ',A8,'#',A2,' with different taps. Current = ',F7.3,' Previous = ',F7.3)"},
    {1234, "('Branch ',A8,' - ',A8,'#',A2,' with different G. Current = ',F8.4,' Previous = ',F8.4)"},
    {1235, "('Branch ',A8,' - ',A8,'#',A2,' with different B. Current = ',F8.4,' Previous = ',F8.4)"},
    {1236, "('Branch ',A8,' - ',A8,'#',A2,' only in current file')"},
    {1237, "('Branch ',A8,' - ',A8,'#',A2,' only in previous file')"},
    {1238, "('Shunt ',A8,' w/ different status')"},
};

}  // namespace

// Calling it again gives the same contents, but between the reset and the end of the loop a reader
// would find blank slots.
void DSA_MESSAGES_INIT() {
  // Must come first: after the loop it would wipe the texts just stored. It also gives the numbers
  // without a row their defined, blank content.
  MSG_TABLE.reset();
  // The view takes its length from the literal's terminator. Row 1017, "Reading basecase", puts 16
  // characters into slot 1017 and leaves the other 112 blank.
  for (const Slot& s : kSlots) MSG_TABLE[s.number] = std::string_view(s.text);
  // The count is the table size, not the number of rows. As the numbers have gaps, a count of rows
  // would end far below slot 1238, and code that goes by the count would miss the case comparison
  // texts.
  MSG_TABLE.set_count(MSG_TABLE_SLOTS);
}

}  // namespace kelvora
