#pragma once

// Reads a DJI wayline file back as the ground software does: the .kmz through GDAL's /vsizip/,
// each document through GDAL's XML parser, into plain records for the tests to check.

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

namespace tq::cpl::msn::testing {

/// An element with its children, as parsed: name (with its prefix), text, children in order.
struct XmlElement {
    std::string name;
    std::string text;
    std::vector<XmlElement> children;

    /// The first child of that name, or null.
    const XmlElement* child(const std::string& childName) const {
        for (const XmlElement& element : children)
            if (element.name == childName) return &element;
        return nullptr;
    }
    /// The text of the first child of that name; "" without one.
    std::string value(const std::string& childName) const {
        const XmlElement* element = child(childName);
        return element ? element->text : "";
    }
    double number(const std::string& childName) const {
        return std::strtod(value(childName).c_str(), nullptr);
    }
    /// The children of that name, in order.
    std::vector<const XmlElement*> all(const std::string& childName) const {
        std::vector<const XmlElement*> found;
        for (const XmlElement& element : children)
            if (element.name == childName) found.push_back(&element);
        return found;
    }
    /// The names of the children, in order.
    std::vector<std::string> childNames() const {
        std::vector<std::string> names;
        for (const XmlElement& element : children) names.push_back(element.name);
        return names;
    }
};

/// A parsed document: its root "kml" element and its "xmlns:wpml" namespace; an empty root
/// name when the text is no XML.
struct XmlDocument {
    XmlElement kml;
    std::string wpmlNamespace;
    const XmlElement& document() const { return *kml.child("Document"); }
};

inline XmlElement toElement(const CPLXMLNode* node) {
    XmlElement element;
    element.name = node->pszValue;
    for (const CPLXMLNode* child = node->psChild; child != nullptr; child = child->psNext) {
        if (child->eType == CXT_Element) element.children.push_back(toElement(child));
        if (child->eType == CXT_Text) element.text += child->pszValue;
    }
    return element;
}

inline XmlDocument parseXml(const std::string& text) {
    XmlDocument parsed;
    std::unique_ptr<CPLXMLNode, void (*)(CPLXMLNode*)> root(CPLParseXMLString(text.c_str()),
                                                           CPLDestroyXMLNode);
    const CPLXMLNode* kml = root ? CPLGetXMLNode(root.get(), "=kml") : nullptr;
    if (kml == nullptr) return parsed;
    parsed.kml = toElement(kml);
    parsed.wpmlNamespace = CPLGetXMLValue(kml, "xmlns:wpml", "");
    return parsed;
}

/// A .kmz read back: the names under its root and under wpmz/, and its two documents.
struct WaylineArchive {
    std::vector<std::string> rootNames;
    std::vector<std::string> wpmzNames;
    std::string templateKml;
    std::string waylinesWpml;
};

inline std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    char** list = VSIReadDir(path.c_str());
    for (char** name = list; name != nullptr && *name != nullptr; ++name) names.push_back(*name);
    CSLDestroy(list);
    return names;
}

inline std::string vsiText(const std::string& path) {
    std::string text;
    VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[65536];
    for (std::size_t got; (got = VSIFReadL(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    VSIFCloseL(file);
    return text;
}

inline WaylineArchive readArchive(const std::string& bytes) {
    static std::atomic<int> made{0};
    const std::string path = "/vsimem/wpml_reader_" + std::to_string(made++) + ".kmz";
    VSIFCloseL(VSIFileFromMemBuffer(path.c_str(),
                                    reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                    bytes.size(), FALSE));
    const std::string zip = "/vsizip/" + path;
    WaylineArchive archive;
    archive.rootNames = directoryNames(zip);
    archive.wpmzNames = directoryNames(zip + "/wpmz");
    archive.templateKml = vsiText(zip + "/wpmz/template.kml");
    archive.waylinesWpml = vsiText(zip + "/wpmz/waylines.wpml");
    VSIUnlink(path.c_str());
    return archive;
}

/// Reads a file on disk as bytes through GDAL; "" when it cannot be read.
inline std::string fileBytes(const std::string& path) { return vsiText(path); }

}  // namespace tq::cpl::msn::testing
