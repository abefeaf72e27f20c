#pragma once
// What a killed program leaves behind and what a damaged index takes away, put right when the
// machine program starts (and, for one table, by the "Index" command).

#include <string>
#include <string_view>
#include <vector>

#include "machine/data/installation.h"

namespace machine {

// Removes what job saves (partial archives in the jobs folder), job opens (the staging folder
// beside the work folder) and pack, restructure and index writes (new files beside the tables)
// left when their program was killed, and finishes or drops a translation of the job that a
// kill interrupted (place_translation.h); what a running program has in hand stays. Returns how
// many went.
int removeLeftovers(const Installation& installation);

// When the production index of a table the program knows (alias and file name as in the table
// schemas) is missing or damaged, or the table carries none of the tags its schema gives, writes
// those tags again from the schema. Needs the table free for exclusive use. Returns the message
// for the operator; empty when nothing was wrong (or the table is not one of the schemas'). An
// index file whose tags are whole but do not describe the table's rows as they are (a kill
// came between the table and its index file) is written again from the table without a message;
// only a table that may have such an index (platform::dbase::indexCheckNeeded) is read for it.
// Tags of another program that the engine cannot evaluate stay in the file as they are, and the
// message names them.
std::string restoreProductionIndex(std::string_view alias, std::string_view fileName);

// The same for every table of the schemas whose file exists; one message per table mended. A
// table that cannot be mended now (another program has it) is left to the next start or "Index".
std::vector<std::string> restoreProductionIndexes();

}  // namespace machine
