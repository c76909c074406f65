#pragma once
// The stand-in's named objects, shared by every process of one stand-in root: each object is a
// file in the folder "named" under the shell root, alive while some process holds a handle to it
// (a shared lock on the file, which the system drops when the process ends). A set event is a
// marker file beside it that the wait takes away. Without a root, a folder of the user's under the
// system's temporary folder serves; tests always set a root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::os::sim {

std::filesystem::path named_objects_folder();

// The SDDL text the living object was created with ("" for default security); none while no
// process holds a handle to it.
std::optional<std::string> named_object_security(std::string_view name);

// Whether the event is set (a second start signalled it and no wait has taken it yet).
bool named_event_is_set(std::string_view name);

// Creating or opening the object while it exists fails with ERROR_ACCESS_DENIED, as for an object
// of an elevated process that carries no label for this one.
void set_named_access_denied(std::string_view name, bool denied);

// The SDDL conversion fails.
void set_sddl_conversion_fails(bool fails);

// No staged denial or failure.
void reset_named_objects();

}  // namespace talvoro::os::sim
