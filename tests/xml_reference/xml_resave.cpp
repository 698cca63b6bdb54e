// Loads an XML file and saves it again through the system's writer, for
// the reference check (check_xml_reference.sh) to compare what it wrote
// with what an independent parser reads.
//   xml_resave IN OUT [--default-declaration] [--no-final-line-feed]
// Exit codes: 0 saved; 1 usage; 2 a parse error (its row and column on
// standard error); 3 an XmlError or FileError; 4 the file was not written.
#include "base/exceptions.h"
#include "xml/xml_document.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xml_resave IN OUT [--default-declaration] [--no-final-line-feed]\n");
        return 1;
    }
    sk::XmlDocument document;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--default-declaration") == 0) {
            document.setWriteDefaultDeclaration(true);
        } else if (std::strcmp(argv[i], "--no-final-line-feed") == 0) {
            document.setFinalLineFeed(false);
        } else {
            std::fprintf(stderr, "xml_resave: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    try {
        document.loadFile(argv[1]);
        if (document.hasParseError()) {
            const sk::XmlParseError error = document.parseError();
            std::fprintf(stderr, "%d %d %s\n", error.row, error.column, error.text.c_str());
            return 2;
        }
        return document.saveToFile(argv[2]) ? 0 : 4;
    } catch (const sk::CodedException& error) {
        std::fprintf(stderr, "xml_resave: 0x%08X %s\n", static_cast<unsigned>(error.code()), error.detailText());
        return 3;
    }
}
