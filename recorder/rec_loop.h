// Loop recording's room for the next movie, which a name request
// (rec_files.cpp) asks for when the card lacks it.
#pragma once

#include <cstdint>

#include "recorder/rec_files.h"

// Loop recording: deletes movies from the oldest on until `need` KiB are
// free, once it knows that deleting them all would make that room (else it
// deletes nothing: no_room). A movie that cannot be checked is passed over,
// and so is one whose removal fails (told), the next oldest going instead;
// when the room still lacks, not_checked or not_removed (the card refused,
// it is not full). unmeasured when the space can't be measured after a
// removal. A MOVIE the card will not list, asked twice, is not_checked: it
// may hold them all. The head ends at the oldest movie left.
RecNameRefusal rec_loop_free_oldest(char *head, const char *tail, uint64_t need, uint64_t space);
