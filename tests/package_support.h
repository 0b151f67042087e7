// Reading back the zip packages the DOCX and ODT renderers write, with libzip: an
// independent reader that also checks each local header against the central directory.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

namespace ruzur::test {

struct Member {
    std::string name;
    bool stored = false; // else deflated
    std::string data;
};

// The members in their order; empty, with `error` set, when libzip finds no valid archive.
inline std::vector<Member> read_zip(const std::string &bytes, std::string *error = nullptr) {
    std::vector<Member> out;
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
    zip_t *zip = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e) : nullptr;
    if (!zip) {
        if (error)
            *error = zip_error_strerror(&e);
        if (src)
            zip_source_free(src);
        zip_error_fini(&e);
        return {};
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_file_t *f = nullptr;
        if (zip_stat_index(zip, i, 0, &st) != 0 || !(f = zip_fopen_index(zip, i, 0))) {
            if (error)
                *error = zip_strerror(zip);
            out.clear();
            break;
        }
        Member m{st.name, st.comp_method == ZIP_CM_STORE, std::string(st.size, '\0')};
        const zip_int64_t got = zip_fread(f, m.data.data(), st.size);
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            if (error)
                *error = "short read of " + m.name;
            out.clear();
            break;
        }
        out.push_back(std::move(m));
    }
    zip_close(zip);
    zip_error_fini(&e);
    return out;
}

} // namespace ruzur::test
