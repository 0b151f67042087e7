/*
 * Drives the filter over a document in memory, one read call at a time, and turns the recorded
 * events into lines that tests compare. Reader holds the file, recorder and instance together, and
 * both read functions loop on it until a read ends other than at a paragraph. read_chunks keeps
 * one trace per call and can save, restore or replace the instance between calls. join_chunks then
 * cuts the opening reports from each trace and puts the remainders together.
 */
#include "trace_support.h"

#include <memory>

#include "ruzur/event_recorder.h"

namespace ruzur::test {

Bytes b(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

Bytes text(std::string_view chars) {
    return Bytes(chars.begin(), chars.end());
}

// Taking left by value lets a chain such as b(...) + text(...) + b(...) grow one buffer, moved
// from step to step.
Bytes operator+(Bytes left, const Bytes &right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

const FilterRtns &static_rtns() {
    static const FilterRtns rtns = [] {
        FilterRtns table{};
        VwGetRtns(&table, VW_RTN_SLOTS);
        return table;
    }();
    return rtns;
}

namespace {

bool finished(host::ReadEnd end) {
    return end != host::ReadEnd::Paragraph;
}

constexpr int kMaxCalls = 1'000'000; // a document that never ends is a test failure

struct Reader {
    // The instance is built from the file's handle and the recorder, so both are declared before
    // it and destroyed after it.
    host::MemoryBlockFile file;
    host::EventRecorder recorder;
    host::FilterInstance instance;

    Reader(const Bytes &document, const ReadOptions &options)
        : file(document),
          instance(options.rtns ? *options.rtns : static_rtns(), file.handle(), recorder) {
        // Set before open, so the limit already holds for whatever opening reads.
        file.set_read_limit(options.readLimit);
        instance.open(options.fileType);
        instance.section();
        if (options.prepare)
            options.prepare(instance);
        // Drops what open, section and prepare reported; traces hold events of read calls only.
        recorder.events.clear();
    }

    Trace take() {
        Trace lines = recorder.lines();
        recorder.events.clear();
        return lines;
    }
};

} // namespace

Trace read_straight(const Bytes &document, const ReadOptions &options) {
    Reader reader(document, options);
    for (int calls = 0; calls < kMaxCalls; ++calls)
        if (finished(reader.instance.read()))
            break;
    return reader.take();
}

std::vector<Trace> read_chunks(const Bytes &document, Chunking chunking,
                               const ReadOptions &options) {
    std::vector<Trace> calls;
    auto reader = std::make_unique<Reader>(document, options);
    reader->recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
    // Taken before the first read, so that the first chunk can be read again too.
    host::SavedState boundary = reader->instance.save();

    for (int n = 0; n < kMaxCalls; ++n) {
        if (chunking == Chunking::ReReadTwice) {
            reader->instance.read();
            // The first reading's events are thrown away; only the repeat after the restore is
            // kept.
            reader->take();
            reader->instance.restore(boundary);
        } else if (chunking == Chunking::FreshInstance && n > 0) {
            // A new Reader starts at the beginning of the document with a new recorder, so the
            // paragraph answer is set again before the restore moves it to the boundary.
            reader = std::make_unique<Reader>(document, options);
            reader->recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
            reader->instance.restore(boundary);
        }
        const host::ReadEnd end = reader->instance.read();
        calls.push_back(reader->take());
        if (finished(end))
            break;
        if (chunking != Chunking::Plain) {
            boundary = reader->instance.save();
            if (chunking == Chunking::SaveRestore)
                reader->instance.restore(boundary);
        }
    }
    return calls;
}

// All or nothing: a call that departs from the expected order anywhere comes back whole. The
// default start loses 25 lines: 6 up to SoBeginTabStops, 12 stops, SoEndTabStops and 6 more.
Trace strip_chunk_start(const Trace &call) {
    static const char *const kPrefix[] = {"SoSetAttribute", "SoSetAttribute", "SoSetAttribute",
                                          "SoSetAttribute", "SoSetAttribute", "SoBeginTabStops"};
    static const char *const kAfterTabs[] = {"SoSetTextArea",    "SoSetIndents", "SoSetAlignment",
                                             "SoSetLineSpacing", "SoSetFont",    "SoSetFontSize"};
    auto named = [&](size_t i, std::string_view name) {
        // The name must end the line or be followed by a blank, so "SoSetFont" does not match
        // "SoSetFontSize 24". Past the last line nothing matches.
        return i < call.size() && call[i].compare(0, name.size(), name) == 0 &&
               (call[i].size() == name.size() || call[i][name.size()] == ' ');
    };
    size_t i = 0;
    for (const char *name : kPrefix)
        if (!named(i++, name))
            return call;
    while (named(i, "SoAddTabStop"))
        ++i;
    if (!named(i++, "SoEndTabStops"))
        return call;
    for (const char *name : kAfterTabs)
        if (!named(i++, name))
            return call;
    return Trace(call.begin() + static_cast<std::ptrdiff_t>(i), call.end());
}

Trace join_chunks(const std::vector<Trace> &calls) {
    Trace joined;
    for (const Trace &call : calls) {
        Trace body = strip_chunk_start(call);
        joined.insert(joined.end(), body.begin(), body.end());
    }
    return joined;
}

Trace default_chunk_start() {
    Trace t = {"SoSetAttribute 2 0",  "SoSetAttribute 3 0",  "SoSetAttribute 4 0",
               "SoSetAttribute 11 0", "SoSetAttribute 10 0", "SoBeginTabStops"};
    for (int i = 1; i <= 12; ++i)
        t.push_back("SoAddTabStop 1 0 " + std::to_string(720 * i));
    t.insert(t.end(),
             {"SoEndTabStops", "SoSetTextArea 0 9360", "SoSetIndents 0 0 0", "SoSetAlignment 1",
              "SoSetLineSpacing 3 240 0 0", "SoSetFont 5", "SoSetFontSize 24"});
    return t;
}

} // namespace ruzur::test
