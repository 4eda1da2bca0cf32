// The data file reader: the file-name prompt, the stem, the three passes over
// the file, the drop of records without both responses and the indicator flip;
// then the derived arrays (data/derived.h).
#pragma once

#include <string>

#include "data/dataset.h"

namespace oxlan {

// Reads the console and the data file into data and sizes work; ends the run on failure.
void input(DataSet& data, Workspace& work);

// Reverses the text in place and returns it.
std::string& trans1(std::string& text);

// The part of the name after its last '/' or '\\' and before the first '.' after it.
std::string stem_of(std::string name);

}  // namespace oxlan
