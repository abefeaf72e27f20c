#pragma once
// Starting an outside program that lives on after its starter: no shell, no arguments, its own
// session, its own working folder; the caller does not wait for it.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::hw {

// Starts `program` with `folder` as its working folder (none: the caller's). Nothing when it
// started; otherwise why it could not (missing, not executable, no such folder). The program
// is not a child of the caller once started, so it is never left as a zombie.
std::optional<std::string> startDetached(const std::filesystem::path& program,
                                         const std::filesystem::path& folder);

}  // namespace platform::hw
