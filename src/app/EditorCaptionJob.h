#pragma once
// The toolbar's caption button over the editor's caption generation: the
// window knows only the small CaptionJob face, the editor does the work.
#include "editor/EditorViewModel.h"
#include "views/ShellServices.h"

namespace brim::app {

class EditorCaptionJob final : public views::CaptionJob {
public:
    explicit EditorCaptionJob(editor::EditorViewModel& editor)
        : editor_(editor),
          transcribing_(editor.isTranscribing.subscribe([this](const bool&) { notify(); })),
          status_(editor.transcriptionStatus.subscribe([this](const std::string&) { notify(); })) {}

    bool isTranscribing() const override { return editor_.isTranscribing(); }
    std::string transcriptionStatus() const override { return editor_.transcriptionStatus(); }
    void generateCaptions() override { editor_.generateCaptions(); }

private:
    void notify() {
        if (changed) changed();
    }
    editor::EditorViewModel& editor_;
    editor::Subscription transcribing_;
    editor::Subscription status_;
};

}  // namespace brim::app
