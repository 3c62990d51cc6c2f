#include "media/StreamDecoder.h"

#include "media/FileEnds.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brim::media {

namespace {
const char* kindOf(const AVStream* s) { return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio"; }

// Decoder errors in a row, with no frame between them, after which a track
// counts as ended: a decoder that rejects everything must not spin forever.
constexpr int kMaxErrorsInRow = 1000;

// An empty packet holds no data, and sent it would start the drain.
bool holdsData(const AVPacket* p) { return p->size > 0 || p->side_data_elems > 0; }

// Sound read from a place lent before the time asked for starts this much
// before it: a place at the very time would leave out the packet that
// plays across it, and the decoder takes a packet or two to settle.
constexpr double kLeadIn = 0.1;


}  // namespace

SampleReach sampleReach(const AVFrame* frame) {
    SampleReach reach;
    if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return reach;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL) return reach;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? frame->ch_layout.nb_channels : 1;
    const int perPlane = frame->nb_samples * (planar ? 1 : frame->ch_layout.nb_channels);
    for (int p = 0; p < planes; ++p) {
        const uint8_t* data = frame->extended_data[p];
        for (int i = 0; i < perPlane; ++i) {
            const double v = packed == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float*>(data)[i]
                                                         : reinterpret_cast<const double*>(data)[i];
            if (!std::isfinite(v)) {
                reach.notANumber = true;
                return reach;
            }
            if (std::abs(v) > kLoudestSample) reach.pastLoudest = true;
        }
    }
    return reach;
}

CodecContextPtr openDecoder(const AVStream* stream, int threads) {
    const AVCodecParameters* p = stream->codecpar;
    const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
    if (!decoder) throw MediaError(std::string("no decoder for this ") + kindOf(stream) + " format");
    CodecContextPtr c(avcodec_alloc_context3(decoder));
    if (!c) throw MediaError("out of memory (decoder)");
    check(avcodec_parameters_to_context(c.get(), p), "cannot configure the decoder");
    c->pkt_timebase = stream->time_base;
    if (video) {
        c->thread_count = std::max(threads, 0);  // 0: one per core
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->max_pixels = kMaxFramePixels;
    }
    check(avcodec_open2(c.get(), decoder, nullptr), "cannot open the decoder");
    if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        const int channels = c->ch_layout.nb_channels;
        if (c->sample_rate <= 0) throw MediaError("audio track without a sample rate");
        if (channels < 1 || channels > kMaxAudioChannels) {
            throw MediaError("audio track with " + std::to_string(channels) + " channels");
        }
    }
    return c;
}

StreamDecoder::StreamDecoder(InputFile& file, int streamIndex, int threads)
    : file_(file), stream_(file.stream(streamIndex)), codec_(openDecoder(stream_, threads)), packet_(makePacket()),
      kept_(makePacket()), queued_(makePacket()), timesInIndex_(isQuickTime(file.context())) {
    file.readOnly(streamIndex);
    // Read from the start, the first sound is asked for at the track's start.
    if (stream_->start_time != AV_NOPTS_VALUE) runFrom_ = toSeconds(stream_->start_time, stream_->time_base);
}

bool StreamDecoder::receive(AVFrame* frame) {
    int errors = 0;
    bool refused = false;  // the decoder refused the packet just fed and has handed out nothing since
    while (!finished_) {
        const int rc = avcodec_receive_frame(codec_.get(), frame);
        if (rc == 0 && damagedSound(frame)) {
            // Damaged bytes the decoder took for sound: rejected as any
            // damage is, so the stretch stays a hole and the movie silent.
            av_frame_unref(frame);
            skipDamage(AVERROR_INVALIDDATA);
            if (++errors >= kMaxErrorsInRow) break;
            continue;
        }
        if (rc == 0) {
            noteFrame(frame);
            return true;
        }
        if (rc == AVERROR_EOF) break;
        if (rc != AVERROR(EAGAIN)) {
            skipDamage(rc);
            refused = false;
            if (++errors >= kMaxErrorsInRow) break;
            continue;
        }
        // A draining decoder ends with EOF, and one that refused a packet has
        // frames to hand out: asking again would never end.
        if (draining_ || refused) break;
        feed();
        refused = holding_;
    }
    finished_ = true;
    noteEnd();
    if (mending_) {
        // No whole picture came after the hole: it runs to the track's end.
        mended_[*mending_] = true;
        mending_.reset();
    }
    return false;
}

bool StreamDecoder::damagedSound(const AVFrame* frame) const {
    if (stream_->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    const SampleReach reach = sampleReach(frame);
    if (reach.notANumber) return true;
    if (!reach.pastLoudest || !std::isfinite(refusedAt_)) return false;
    // Loud sound right after the decoder refused damaged bytes is what it
    // made of them; elsewhere it is what the file holds.
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE) return true;
    return static_cast<double>(pts) * av_q2d(stream_->time_base) <= refusedAt_ + kDamageAftermath;
}

void StreamDecoder::noteFrame(const AVFrame* frame) {
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    double length = 0;
    if (stream_->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (frame->sample_rate > 0) length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
    } else if (frame->pkt_duration > 0) {
        length = static_cast<double>(frame->pkt_duration) * av_q2d(stream_->time_base);
    } else if (stream_->avg_frame_rate.num > 0 && stream_->avg_frame_rate.den > 0) {
        length = 1 / av_q2d(stream_->avg_frame_rate);
    }
    if (!std::isfinite(length) || length < 0) length = 0;
    if (pts == AV_NOPTS_VALUE) {
        // A frame without a timestamp follows the one before it.
        runEnd_ += length;
        return;
    }
    const double start = static_cast<double>(pts) * av_q2d(stream_->time_base);
    const double end = start + length;
    if (!std::isfinite(end)) return;
    // Sound asked for from a time inside the track whose first frame comes
    // well after it: what lay between gave nothing. (A picture seek that
    // lands past its time starts again from an earlier key frame, see
    // VideoDecoder, so what lies between is read after all.)
    if (std::isfinite(runFrom_) && stream_->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        noteHole(runFrom_, start, length);
    if (std::isfinite(runEnd_)) noteHole(runEnd_, start, length);
    errorSinceFrame_ = false;
    if (mending_) {
        // A key picture is whole again; one that leans on others still
        // shows what the damage left of them.
        TrackHole& hole = holes_[*mending_];
        if (frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I) {
            hole.to = std::max(hole.to, start);
            mended_[*mending_] = true;
            mending_.reset();
        } else {
            hole.to = std::max(hole.to, end);
        }
    }
    runFrom_ = std::numeric_limits<double>::quiet_NaN();
    if (!(end <= runEnd_)) runEnd_ = end;
    if (!(end <= reached_)) reached_ = end;
    // A hole from now on starts at the end of this frame: what lies before
    // it is of no more use.
    const double before = runEnd_ - 1e-6;
    std::erase_if(sentInRun_, [&](double at) { return at < before; });
    std::erase_if(skippedInRun_, [&](double at) { return at < before; });
    std::erase_if(troubleInRun_, [&](const TrackHole& j) { return j.to < before; });
}

void StreamDecoder::notePacket(bool skipped, bool troubled) {
    const AVPacket* p = packet_.get();
    const double unit = av_q2d(stream_->time_base);
    const int64_t shown = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    double shownAt = std::numeric_limits<double>::quiet_NaN();
    if (shown != AV_NOPTS_VALUE) {
        shownAt = static_cast<double>(shown) * unit;
        if (std::isfinite(shownAt)) (skipped ? skippedInRun_ : sentInRun_).push_back(shownAt);
    }
    // The packets' own timeline, in the order they come: each starts where
    // the one before it ends. Where the times travel with the data and the
    // reader had to search past damaged bytes to reach this packet, what
    // lay between is data missing from the file; where it read cleanly, a
    // jump is the file's own (a recording paused, sound that stopped).
    const int64_t decoded = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (timesInIndex_ || decoded == AV_NOPTS_VALUE) return;
    const double at = static_cast<double>(decoded) * unit;
    if (!std::isfinite(at)) return;
    const double length = p->duration > 0 ? static_cast<double>(p->duration) * unit : 0;
    if (troubled) {
        // From the packet before to this one, in decoding and presentation
        // order alike: where a file keeps no decoding times, FFmpeg makes
        // them up, and they jump a few packets after the damage.
        double from = at, to = at;
        for (const double t : {packetsEnd_, lastPacketAt_, lastShownAt_, shownAt}) {
            if (!std::isfinite(t)) continue;
            from = std::min(from, t);
            to = std::max(to, t);
        }
        troubleInRun_.push_back({from, to});
    }
    lastPacketAt_ = at;
    lastShownAt_ = shownAt;
    packetsEnd_ = length > 0 && std::isfinite(at + length) ? at + length : std::numeric_limits<double>::quiet_NaN();
}

void StreamDecoder::noteHole(double from, double to, double frameLength) {
    if (!(to - from > std::max(kShortestHole, 2 * frameLength))) return;
    constexpr double kNear = 1e-6;
    // Pictures passed over on purpose lie between: not a hole in the file.
    for (const double skipped : skippedInRun_)
        if (skipped >= from - kNear && skipped < to) return;
    // Frames far apart are no damage in themselves (a screen recording that
    // stood still, a paused recording, sound that stopped for a while): the
    // stretch held packets that gave nothing, or reaching its far side took
    // the container's reader past bytes it could not read.
    const bool rejected = std::any_of(sentInRun_.begin(), sentInRun_.end(),
                                      [&](double at) { return at >= from - kNear && at < to - kNear; });
    const bool troubled = std::any_of(troubleInRun_.begin(), troubleInRun_.end(), [&](const TrackHole& j) {
        return j.from <= to + kNear && j.to >= from - kNear;
    });
    if (!rejected && !troubled) return;
    const bool picture = stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // A hole found again, or one that meets a hole found before or all but
    // meets it (a scrap of the damaged bytes that happened to decode, too
    // short to be seen or heard, between them), is that hole: one stretch
    // of damage, not two.
    const double scrap = std::max(kShortestHole, 2 * frameLength);
    for (std::size_t i = 0; i < holes_.size(); ++i) {
        TrackHole& h = holes_[i];
        if (from > h.to + scrap || to < h.from - scrap) continue;
        // Its end is known once a whole picture closed it or the track
        // ended inside it, unless it reaches past that end now; while it is
        // not, the frames after it widen it.
        if (to > h.to + kNear) mended_[i] = false;
        h.from = std::min(h.from, from);
        h.to = std::max(h.to, to);
        if (picture && !mended_[i]) mending_ = i;
        return;
    }
    holes_.push_back({from, to});
    mended_.push_back(!picture);
    pursued_.push_back(!picture);
    if (picture) mending_ = holes_.size() - 1;
}

std::optional<TrackHole> StreamDecoder::holeAround(double seconds) const {
    std::optional<TrackHole> found;
    for (const TrackHole& h : holes_)
        if (seconds > h.from && seconds < h.to && (!found || h.to > found->to)) found = h;
    return found;
}

void StreamDecoder::noteEnd() {
    // Where the track ends, and whether the file was cut there, is the
    // judgement of the file's bytes (FileEnds), asked once; what this run
    // met on its way (damage, a file cut while it was read) is judged
    // against it.
    if (!known_) {
        const FileEnds ends = fileEnds(file_);
        const TrackEnd* judged = ends.track(stream_->index);
        known_ = judged ? *judged : statedEnd(file_, stream_->index);
    }
    RunEnd run;
    run.from = runFrom_;
    run.fromStart = runFromStart_;
    run.reached = reached_;
    run.sawPacket = sawPacket_;
    run.readFailed = readFailed_;
    run.endedInTrouble = endedInTrouble_;
    run.rejectedAtEnd = errorSinceFrame_ && !sentInRun_.empty();
    run.shrunk = draining_ && file_.shrunk();
    run.timesInIndex = timesInIndex_;
    // MPEG-4 and QuickTime list every packet in their index, and a header
    // may state the track's length: a packet promised that the reading did
    // not meet is missing from the file, not silence.
    run.promised = file_.statesTrackLength(stream_->index) ||
                   (timesInIndex_ && avformat_index_get_entries_count(stream_) > 0);
    const RunVerdict verdict = judgeRun(run, *known_, [this](double seconds) { return othersGoOnPast(seconds); });
    cutOffAt_ = verdict.cutAt;
    heldNothing_ = verdict.heldNothing;
}

bool StreamDecoder::othersGoOnPast(double seconds) {
    AVFormatContext* c = file_.context();
    // The other tracks are read for this look alone; the track is at its
    // end meanwhile, and its next seek places it again.
    struct Reading {
        AVFormatContext* c;
        std::vector<AVDiscard> kept;
        ~Reading() {
            for (unsigned i = 0; i < c->nb_streams; ++i) c->streams[i]->discard = kept[i];
        }
    } reading{c, std::vector<AVDiscard>(c->nb_streams)};
    bool others = false;
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        AVStream* s = c->streams[i];
        reading.kept[i] = s->discard;
        if (s == stream_ || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        s->discard = AVDISCARD_DEFAULT;
        others = true;
    }
    if (!others) return false;
    if (avformat_index_get_entries_count(stream_) == 0) {
        // No place of the track's own: from the file's place nearest the
        // time, whichever track it is listed for.
        const double at = std::floor(seconds * AV_TIME_BASE);
        if (!(at < 0x1p62) || !(at > -0x1p62)) return false;
        if (av_seek_frame(c, -1, static_cast<int64_t>(at), AVSEEK_FLAG_BACKWARD) < 0) return false;
        return pastWhileReading(seconds);
    }
    // From this track's own last packets (its index knows them), on to the
    // file's end at most. Only a packet read cleanly counts: bytes a search
    // past damage took for a packet say nothing of the file, and what the
    // reader meets finding its place after the seek (Matroska says the file
    // is broken when the first block it meets is a picture that is not a
    // key picture) says nothing of it either. Damage on the way does not
    // end the look: a file that goes on past it did not end there.
    const double units = std::floor(seconds / av_q2d(stream_->time_base));
    if (!(units < 0x1p62) || !(units > -0x1p62)) return false;
    if (av_seek_frame(c, stream_->index, static_cast<int64_t>(units), AVSEEK_FLAG_BACKWARD) < 0) return false;
    return pastWhileReading(seconds);
}

bool StreamDecoder::pastWhileReading(double seconds) {
    AVFormatContext* c = file_.context();
    PacketPtr packet = makePacket();
    for (;;) {
        const unsigned errorsBefore = file_.readErrors();
        if (av_read_frame(c, packet.get()) < 0) return false;
        const AVStream* s = c->streams[packet->stream_index];
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const bool past = s != stream_ && at != AV_NOPTS_VALUE && file_.readErrors() == errorsBefore &&
                          static_cast<double>(at) * av_q2d(s->time_base) > seconds + kGoesOn;
        av_packet_unref(packet.get());
        if (past) return true;
    }
}

void StreamDecoder::feed() {
    if (!holding_ && holdsData(queued_.get())) {
        // The packet that ended a catch-up, after the one kept before it.
        av_packet_move_ref(packet_.get(), queued_.get());
        holding_ = true;
    }
    if (!holding_) {
        for (;;) {
            const unsigned errorsBefore = file_.readErrors();
            const int rc = readEnd_ < 0 ? readEnd_ : av_read_frame(file_.context(), packet_.get());
            if (file_.readErrors() != errorsBefore || (readEnd_ < 0 && readEndTroubled_)) troubleSincePacket_ = true;
            if (rc < 0) {
                if (holdsData(kept_.get())) {
                    // The track ended before the time asked for: its last
                    // packet is decoded, as a seek of its own lands there,
                    // and the reading ends as it did after it.
                    av_packet_move_ref(packet_.get(), kept_.get());
                    catchUpTo_ = std::numeric_limits<double>::quiet_NaN();
                    readEnd_ = rc;
                    readEndTroubled_ = troubleSincePacket_;
                    break;
                }
                endedInTrouble_ = troubleSincePacket_;
                if (rc != AVERROR_EOF) endAtDamage(rc);
                draining_ = true;
                // Entering the drain can only answer with the end or with a
                // last bad packet, which is skipped like any other.
                const int drain = avcodec_send_packet(codec_.get(), nullptr);
                if (drain < 0 && drain != AVERROR_EOF) skipDamage(drain);
                return;
            }
            if (packet_->stream_index == stream_->index && holdsData(packet_.get())) {
                if (!catchingUp()) break;
                continue;
            }
            av_packet_unref(packet_.get());
        }
        if (!sawPacket_) {
            sawPacket_ = true;
            firstPts_ = packet_->pts;
            firstDts_ = packet_->dts;
        }
        holding_ = true;
    }
    bool skip = false;
    if (stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Frame threads take the setting with each packet they are handed.
        const double at = packet_->pts != AV_NOPTS_VALUE ? toSeconds(packet_->pts, stream_->time_base)
                                                         : std::numeric_limits<double>::quiet_NaN();
        skip = at < skipBefore_;
        codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (skip && !(at <= skippedUpTo_)) skippedUpTo_ = at;
    }
    if (const int64_t shown = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts; shown != AV_NOPTS_VALUE)
        sentAt_ = toSeconds(shown, stream_->time_base);
    notePacket(skip, troubleSincePacket_);
    troubleSincePacket_ = false;
    const int rc = avcodec_send_packet(codec_.get(), packet_.get());
    // EAGAIN: the decoder's frames must be taken out first; the packet is
    // kept and sent again then.
    if (rc == AVERROR(EAGAIN)) return;
    av_packet_unref(packet_.get());
    holding_ = false;
    if (rc < 0) skipDamage(rc);
}

bool StreamDecoder::catchingUp() {
    if (!std::isfinite(catchUpTo_)) return false;
    // Sound read from a place before the time asked for: packets that end
    // well before it are passed over unread by the decoder, the latest
    // kept to be decoded first (the sound's overlap with the one before,
    // and the track's last packet where it ends before the time).
    const int64_t shown = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    const double end = toSeconds(shown, stream_->time_base) +
                       static_cast<double>(std::max<int64_t>(packet_->duration, 0)) * av_q2d(stream_->time_base);
    if (end < catchUpTo_ - kLeadIn) {
        av_packet_unref(kept_.get());
        av_packet_move_ref(kept_.get(), packet_.get());
        return true;
    }
    catchUpTo_ = std::numeric_limits<double>::quiet_NaN();
    if (holdsData(kept_.get())) {
        av_packet_move_ref(queued_.get(), packet_.get());
        av_packet_move_ref(packet_.get(), kept_.get());
    }
    return false;
}

void StreamDecoder::skipDamage(int code) {
    if (code == AVERROR(ENOMEM)) check(code, "decoding failed");
    errorSinceFrame_ = true;
    refusedAt_ = std::isfinite(sentAt_) ? sentAt_ : runEnd_;
    if (loggedSkip_) return;
    loggedSkip_ = true;
    platform::log(std::string("skipped damaged ") + kindOf(stream_) + " in " + file_.path().filename().string() + ": " +
                  ffmpegErrorText(code));
}

void StreamDecoder::endAtDamage(int code) {
    if (code == AVERROR(ENOMEM)) check(code, "reading the file failed");
    readFailed_ = true;
    if (loggedEnd_) return;
    loggedEnd_ = true;
    platform::log(std::string("the ") + kindOf(stream_) + " of " + file_.path().filename().string() +
                  " ends early at damage: " + ffmpegErrorText(code));
}

StreamDecoder::Landing StreamDecoder::seek(double seconds) {
    // Broken pictures after a hole end only at the next key picture, which
    // a seek would go past without ever knowing where it lies. A reader
    // that names damage to where the pictures are whole again (the export)
    // decodes on to it first (at most what is left of one key-frame
    // interval, or of the track where no key picture comes), so the hole's
    // end is known whatever is asked next; once per hole: a hole that play
    // finds again is not followed again, and one the interrupt cut short (a
    // newer seek) keeps the end followed so far. Any other reader (the
    // preview) reads only what its seek shows: a hole's end is learned by
    // decoding on into it.
    if (learnsHoleEnds_ && mending_ && !finished_ && !pursued_[*mending_]) {
        pursued_[*mending_] = true;
        FramePtr scratch = makeFrame();
        while (mending_ && !(interrupt_ && interrupt_()) && receive(scratch.get())) av_frame_unref(scratch.get());
    }
    const double unit = av_q2d(stream_->time_base);
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    const bool sound = stream_->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    const bool afterStart = std::isfinite(seconds) && seconds > static_cast<double>(start) * unit;
    if (sound && !lentPlaces_ && !placedByOwnIndex(afterStart ? seconds : static_cast<double>(start) * unit))
        lendPlaces();
    // From places lent, a little before the time.
    Landing landing = place(lentPlaces_ && afterStart ? seconds - kLeadIn : seconds);
    if (landing == Landing::Nowhere && timesInIndex_ && avformat_index_get_entries_count(stream_) == 0) {
        // The index holds no packet of the track: nothing to place, and
        // nothing to read wherever the file stands.
        landing = afterStart ? Landing::KeyFrame : Landing::Start;
    }
    // Read from a place before the time, and on to it.
    if (landing == Landing::Start && afterStart && lentPlaces_) landing = Landing::KeyFrame;
    restart();
    runFrom_ = landing == Landing::KeyFrame ? seconds : static_cast<double>(start) * unit;
    runFromStart_ = landing == Landing::Start;
    if (lentPlaces_ && landing == Landing::KeyFrame) catchUpTo_ = seconds;
    return landing;
}

bool StreamDecoder::heldNothing() const { return finished_ && heldNothing_; }

bool StreamDecoder::placedByOwnIndex(double seconds) const {
    // Only Matroska lends places (see lendPlaces); elsewhere the track's
    // own index is all there is.
    if (!file_.firstClusterAt()) return true;
    const int entries = avformat_index_get_entries_count(stream_);
    const AVIndexEntry* first = entries > 0 ? avformat_index_get_entry(stream_, 0) : nullptr;
    return first && static_cast<double>(first->timestamp) * av_q2d(stream_->time_base) <= seconds + 1e-6;
}

StreamDecoder::Landing StreamDecoder::place(double seconds) {
    AVFormatContext* c = file_.context();
    const int index = stream_->index;
    const double unit = av_q2d(stream_->time_base);
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    int rc = -1;
    Landing landing = Landing::KeyFrame;
    if (std::isfinite(seconds) && seconds > static_cast<double>(start) * unit) {
        // Far-off times are held to a timestamp the demuxers can still do sums with.
        const double units = std::floor(seconds / unit);
        const int64_t ts = units < 0x1p62 ? static_cast<int64_t>(units) : int64_t{1} << 62;
        rc = av_seek_frame(c, index, ts, AVSEEK_FLAG_BACKWARD);
    }
    if (rc < 0) {
        // The first key frame: at or before the start, else the first after it.
        landing = Landing::Start;
        rc = av_seek_frame(c, index, start, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) rc = av_seek_frame(c, index, start, 0);
    }
    return rc < 0 ? Landing::Nowhere : landing;
}

bool StreamDecoder::lendPlaces() {
    // Matroska places a seek by its index of clusters (cues, or the
    // clusters read so far), listed for the tracks whose blocks are marked
    // as key frames. Writers other than FFmpeg's mark no sound block so
    // (GStreamer, and mkvmerge after it), and a sound track with no blocks
    // at all has none: such a track has no place of its own. A cluster
    // holds every track's blocks, so the track is lent the places of the
    // others, and the first cluster, from where the whole file reads; from
    // a place before the time the packets before it are passed over.
    const auto first = file_.firstClusterAt();
    if (lentPlaces_ || !first) return false;
    lentPlaces_ = true;
    AVFormatContext* c = file_.context();
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? std::min<int64_t>(stream_->start_time, 0) : 0;
    // Matroska reads its cues at the first seek: one to the start, which
    // finds its place within the first blocks whatever it finds, has the
    // others' places listed before they are lent.
    av_seek_frame(c, stream_->index, start, AVSEEK_FLAG_BACKWARD);
    int64_t lastPlace = *first;
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        AVStream* other = c->streams[i];
        if (other == stream_) continue;
        for (int k = 0, n = avformat_index_get_entries_count(other); k < n; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(other, k);
            if (!e || e->pos < *first || !(e->flags & AVINDEX_KEYFRAME)) continue;
            const int64_t at = av_rescale_q(e->timestamp, other->time_base, stream_->time_base);
            if (at > start) av_add_index_entry(stream_, e->pos, at, 0, 0, AVINDEX_KEYFRAME);
            lastPlace = std::max(lastPlace, e->pos);
        }
    }
    av_add_index_entry(stream_, *first, start, 0, 0, AVINDEX_KEYFRAME);
    // A seek to a time past the last place reads every cluster after it
    // looking for a place of the track's own, which never comes: a last
    // place far off keeps every seek on the places lent.
    av_add_index_entry(stream_, lastPlace, int64_t{1} << 61, 0, 0, AVINDEX_KEYFRAME);
    return true;
}

void StreamDecoder::restart() {
    avcodec_flush_buffers(codec_.get());
    av_packet_unref(packet_.get());
    holding_ = draining_ = finished_ = sawPacket_ = false;
    firstPts_ = firstDts_ = AV_NOPTS_VALUE;
    skippedUpTo_ = std::numeric_limits<double>::quiet_NaN();
    // What a run of decoding found holds for that run only: a run that
    // reaches the end from elsewhere in the file (or does not reach it)
    // judges the end by what it decoded itself. Kept, a run that decodes
    // only pictures without a timestamp (the last of an AVI with B-frames,
    // decoded alone after a seek to the end) would judge the end by where
    // the run before it stopped, and call a whole file cut off there.
    reached_ = std::numeric_limits<double>::quiet_NaN();
    readFailed_ = false;
    heldNothing_ = false;
    cutOffAt_.reset();
    runFrom_ = runEnd_ = packetsEnd_ = lastPacketAt_ = lastShownAt_ = std::numeric_limits<double>::quiet_NaN();
    skippedInRun_.clear();
    sentInRun_.clear();
    troubleInRun_.clear();
    troubleSincePacket_ = endedInTrouble_ = errorSinceFrame_ = false;
    sentAt_ = refusedAt_ = std::numeric_limits<double>::quiet_NaN();
    mending_.reset();
    catchUpTo_ = std::numeric_limits<double>::quiet_NaN();
    av_packet_unref(kept_.get());
    av_packet_unref(queued_.get());
    readEnd_ = 0;
    readEndTroubled_ = false;
}

}  // namespace brim::media
