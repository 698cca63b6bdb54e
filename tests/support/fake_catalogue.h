// A stand-in message catalogue for tests: WithCatalogue plugs a fixed set
// of keyed texts in behind the catalogue hook for one test and takes it out
// again.
#pragma once

#include "base/error_text.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace sk::testing {

inline std::map<std::string, std::string>& fakeCatalogueEntries() {
    static std::map<std::string, std::string> entries;
    return entries;
}

inline bool fakeCatalogueLookup(const MessageCatalogue&, StringSpan key, RefString& text) {
    const auto found = fakeCatalogueEntries().find(std::string(key.data, static_cast<size_t>(key.length)));
    if (found == fakeCatalogueEntries().end())
        return false;
    text = found->second.c_str();
    return true;
}

class WithCatalogue {
public:
    explicit WithCatalogue(std::initializer_list<std::pair<const std::string, std::string>> entries) {
        fakeCatalogueEntries() = entries;
        previousLookup_ = setCatalogueLookup(&fakeCatalogueLookup);
        previousCatalogue_ = errorServices().catalogue;
        errorServices().catalogue = reinterpret_cast<MessageCatalogue*>(&catalogueObject());
    }
    ~WithCatalogue() {
        errorServices().catalogue = previousCatalogue_;
        setCatalogueLookup(previousLookup_);
        fakeCatalogueEntries().clear();
    }
    WithCatalogue(const WithCatalogue&) = delete;
    WithCatalogue& operator=(const WithCatalogue&) = delete;

private:
    // Never read: the hook receives it and ignores it.
    static int& catalogueObject() {
        static int object;
        return object;
    }

    CatalogueLookup previousLookup_;
    MessageCatalogue* previousCatalogue_;
};

}  // namespace sk::testing
