#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/PixelBuffer.hpp"
#include "QuibHost/Streaming/PanelCapture.hpp"
#include "Runtime/Geometry.hpp"

namespace quib {

// The last picture handed on, given again at the looks that find the window unchanged, until it
// has been encoded at a finer setting. A change is encoded for speed: a large one after a pause
// gets few bits, and a flat area may keep an older picture's shade. Once the window rests, the
// same picture is offered as a refinement, which the owner encodes finer, within what the time
// since the picture before allowed. A step counts only once the owner took it: one turned away
// (the encoder or the viewer was busy) is offered again at the next look. A picture that was
// itself turned away is offered again as it was. An idle window costs nothing once the steps are
// spent. One thread at a time.
class IdleRefinement {
public:
    // The steps a settled picture is given on a link that keeps up: one, a look after the
    // change, with a look's share of the rate. The change itself codes a flat area's new shade
    // finer, with what up to three looks since the picture before allowed, so the step adds what
    // the limiter left out and detail. A step costs about as much CPU as the change did (a
    // 1920x1080 change under noise, 15 ms against 20).
    static constexpr int steps = 1;
    // The most it is given in all. A step the link held back came later, once the viewer had
    // read what went before and the link's rate had allowed what a look allows at full rate,
    // and one taken while the link's rate was cut had less than that; such steps are given on
    // top of those, up to this many, so that a slow link gets the whole picture over more time.
    static constexpr int maxSteps = 6;

    struct Picture {
        std::shared_ptr<const PixelBuffer> picture;
        Rect crop;
        std::int64_t generation = 0;
    };
    struct Offer {
        Picture picture;
        bool refinement = false;
    };

    // A picture is being handed on from the stream `token`. Each starts the steps afresh, one
    // asked for with nothing new too: it is encoded anew (a key frame after a loss, a new
    // viewer's first picture), as coarsely as a change.
    void handedOn(std::uint64_t token, Picture picture);
    // What became of the picture last handed on or offered. One taken to be coded as a key
    // frame starts the steps afresh too, a refinement among them.
    void answered(PanelCapture::Handover handover);
    // A look of the stream `token` found nothing new: the picture to hand on again, if any.
    std::optional<Offer> idle(std::uint64_t token);

private:
    void startSteps();
    void releaseWhenDone();

    std::uint64_t token_ = 0;
    Picture last_;
    bool encoded_ = false;   // the last picture went into the encoder at least once
    bool refining_ = false;  // the offer out is a refinement
    bool held_ = false;      // the link held the offer out back
    int left_ = 0;           // steps left on a link that keeps up
    int heldLeft_ = 0;       // steps left that the link held back
};

}  // namespace quib
