#pragma once
// The host's plug-in interface and the one function the plug-in library
// exports. The host calls the operations by their position in the table: the
// destructor first, then QueryKind, QueryTitle and RunOnModel.

#include "host/ms_model.h"

class cMsPlugIn {
public:
    virtual ~cMsPlugIn() {}
    // The kind of plug-in.
    virtual int QueryKind() = 0;
    // The zero-terminated text the host lists the plug-in under.
    virtual const char* QueryTitle() = 0;
    // Runs the plug-in on the host's current model.
    virtual int RunOnModel(msModel* model) = 0;
};

extern "C" {
// A new plug-in object, or null when it cannot be made; the caller deletes it.
cMsPlugIn* CreatePlugIn();
using CreatePlugInFunction = cMsPlugIn* (*)();
}

// The plug-in library's file name, and the entry looked up in it.
inline constexpr const char* kPlugInLibraryName = "libkeelmark_cmp.so";
inline constexpr const char* kPlugInEntryName = "CreatePlugIn";
