#pragma once
// Start and end of the vision library. The program calls startLibrary once when it creates
// its application (a window cannot exist earlier) and stopLibrary before it ends.

#include <functional>
#include <string>

namespace vision {

// Creates the set-up window's and the plot window's data parts; the set-up part opens the
// "system" fiducial table, copies row "G1" into curVision and starts the grabber. Returns false
// when the fiducial table cannot be opened: the grabber is then started with an empty
// curVision, the reason is shown through the message sink and kept in startError().
bool startLibrary();
// Releases the windows' data parts, the image-processing memory and curVision's strings.
void stopLibrary();
bool libraryStarted();
// Run first by stopLibrary: the windows over the data parts go before the data parts.
void setWindowsTeardown(std::function<void()> teardown);
const std::string& startError();

}  // namespace vision
