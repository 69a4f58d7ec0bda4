#pragma once
// The command identifiers of the export dialog: its buttons, menu items and
// toolbar buttons. The values are fixed; the Qt dialog and the command line
// both dispatch by them.

namespace keelmark {

enum Command : int {
    kCommandExport = 1,                    // "Export" button (the dialog's OK)
    kCommandCancel = 2,                    // "Cancel" button
    kCommandFilename = 32770,              // "Filename" button
    kCommandTexturesInclude = 32771,       // Textures, Include
    kCommandTexturesExport = 32772,        // Textures, Export
    kCommandNormals = 32773,               // Options, Include, Normals
    kCommandWire = 32774,                  // Options, Include, Wire
    kCommandCenter = 32775,                // Options, Positioning, Center
    kCommandLod = 32776,                   // Export, LOD
    kCommandHardpointsOnly = 32777,        // no menu item
    kCommandResizeFighter = 32783,         // Options, Positioning, Resize, Fighter
    kCommandResizeCruiser = 32784,         // Options, Positioning, Resize, Cruiser
    kCommandResizeDreadnaught = 32785,     // Options, Positioning, Resize, Dreadnaught
    kCommandVMeshData = 32789,             // Options, Include, VMeshData
    kCommandPromptOverwriteModel = 32790,  // Options, Prompts, Overwrite, CMP file
    kCommandPromptOverwriteMat = 32791,    // Options, Prompts, Overwrite, Mat file
    kCommandPromptTextures = 32792,        // Options, Prompts, Textures
    kCommandRealignHardpoints = 32793,     // Options, Realign HP
    kCommandSurfaceMesh = 32796,           // no menu item
    kCommandMoveRoot = 32798,              // no menu item
};

}  // namespace keelmark
