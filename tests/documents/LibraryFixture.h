#pragma once
// A library folder of its own for each test: the standard Documents folder
// points into a fresh temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "documents/ProjectLibrary.h"
#include "models/ProjectFile.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

namespace brim::documents::testing {

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() : saved_(platform::standardFolders()) {
        platform::setStandardFolders({temp_.path() / "Documents", temp_.path() / "Caches"});
    }
    ~LibraryTest() override { platform::setStandardFolders(saved_); }

    std::filesystem::path library() const { return ProjectLibrary::folder(); }

    // Writes a document into library/<folder>/<id>.brimloft (a flat one when
    // `folder` is empty).
    std::filesystem::path writeDocument(const std::string& folder, const models::ProjectFile& project) {
        std::filesystem::path place = library();
        if (!folder.empty()) place /= folder;
        std::filesystem::create_directories(place);
        const auto document = place / (project.id.string() + ".brimloft");
        brim::testing::writeFile(document, models::ProjectStore::encode(project));
        return document;
    }
    static models::ProjectFile project(const std::string& name, double modified = 1000) {
        models::ProjectFile p;
        p.name = name;
        p.createdAt = models::Date{modified};
        p.modifiedAt = models::Date{modified};
        return p;
    }

    brim::testing::TempDir temp_;

private:
    platform::StandardFolders saved_;
};

}  // namespace brim::documents::testing
