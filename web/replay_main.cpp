// The native side of the page's random session: reads actions, one a line,
// runs each on a Session of the native build and writes, one JSON line per
// action, the boxes it showed, the 26 field texts after it and, for a save,
// the bytes saved (hex).  The browser test runs the same actions on the page
// and compares.
//
//   type<TAB>EDIT<TAB>TEXT     the field's whole new text
//   calculate | memorise | restore | save
//   open<TAB>HEX<TAB>NAME      File > Open of a file of those bytes

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "web/session.h"

namespace {

using valdenta::web::Box;

std::string json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

int main() {
    valdenta::web::Session session;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> f = fieldsOf(line);
        std::vector<Box> boxes;
        std::string saved;
        if (f[0] == "type" && f.size() == 3) {
            boxes = session.type(std::stoi(f[1]), f[2]);
        } else if (f[0] == "calculate") {
            boxes = session.calculate();
        } else if (f[0] == "memorise") {
            boxes = session.memorise();
        } else if (f[0] == "restore") {
            boxes = session.restore();
        } else if (f[0] == "save") {
            saved = session.saveAs();
        } else if (f[0] == "open" && f.size() == 3) {
            boxes = session.open(unhex(f[1]), f[2]);
        } else {
            std::cerr << "replay: cannot read the action " << json(line) << "\n";
            return 2;
        }
        std::string out = "{\"boxes\":[";
        for (std::size_t i = 0; i < boxes.size(); ++i)
            out += (i ? ",[" : "[") + json(boxes[i].caption) + "," + json(boxes[i].message) + "]";
        out += "],\"texts\":[";
        for (int edit = 1; edit <= valdenta::kFieldCount; ++edit)
            out += (edit > 1 ? "," : "") + json(session.text(edit));
        out += "]";
        if (f[0] == "save") out += ",\"saved\":\"" + hex(saved) + "\"";
        std::cout << out << "}\n";
    }
    return 0;
}
