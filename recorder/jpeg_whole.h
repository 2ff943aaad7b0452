// Whether bytes on the card are a whole JPEG picture: what a cut left under
// a photo's temporary name is kept only when it is, and removed only when it
// was read in full and found torn.
#pragma once

#include <string>

enum class JpegState {
    whole,    // the start and end markers, and it decodes without an error
    torn,     // read in full: no picture, or a damaged one
    unjudged, // could not be read or checked (`why` tells)
};

struct JpegCheck {
    JpegState state;
    std::string why;
};

// Checks the file at a firmware path.
JpegCheck jpeg_file_check(const std::string &path);
