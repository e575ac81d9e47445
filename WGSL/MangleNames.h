#pragma once

namespace WGSL {

class ShaderModule;

// Renames every user declaration to a kind prefix and a module-wide counter ("function0", "local3",
// "field1", ...) and every use to follow it. Type aliases keep their names. Cannot fail.
void mangleNames(ShaderModule&);

} // namespace WGSL
