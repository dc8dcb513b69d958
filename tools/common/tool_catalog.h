#pragma once
// The tools' message catalog: the domain "kiv5tools", embedded in both programs as the resource
// "ID_GMO_KIV5TOOLS" (kiv_tool_add_resources, tools/CMakeLists.txt). It translates the few texts
// the tools write in English (box captions, a folder kind) for their Japanese interface.
namespace kivtools {

// Loads and selects the catalog; without its resource texts stay as written.
void loadToolCatalog();

}  // namespace kivtools
