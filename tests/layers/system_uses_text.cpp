// Must not compile: the system library is the bottom one and links nothing,
// so a header of the text folder is out of its reach. The test that builds
// this file passes when the build fails.
#include "system/file_open.h"
#include "text/text_writer.h"

bool systemLayerUsesText() {
    return tormil::TextWriter::memory().failed();
}
