// Every reader of a player's text file tried with every form an editor or a
// shell saves it in (tests/sim/player_forms.h), through the real plug-in and
// core (ui_test_core.dll: the real core with the server list's snapshot
// export) with the files in a temporary LOCALAPPDATA: config.ini (the core's
// settings and the plug-in's overlay key), favorites.txt, models.txt, a
// spawn list and cmd.txt, whose `net connect` name reaches the test server
// as UTF-8 whatever the file's encoding.
#include "runtime_fixture.h"
#include "online/servers.h"
#include "sim/player_forms.h"

namespace {

using fx::fmt;
typedef uint32_t (*snapshot_fn)(server_list_snapshot *out);

class player_files : public rt::core_test {
protected:
    ts_server server;

    void SetUp() override
    {
        rt::core_test::SetUp();
        install_core("ui_test_core.dll");
        ASSERT_TRUE(ts_start(&server, 0));
    }
    void TearDown() override
    {
        rt::core_test::TearDown();
        ts_stop(&server);
    }

    snapshot_fn snapshot()
    {
        HMODULE m = GetModuleHandleW(
            fx::wide(base + "core\\loaded_" + std::to_string(core_generation()) + ".dll").c_str());
        return m ? (snapshot_fn)(void *)GetProcAddress(m, "srvtest_snapshot") : nullptr;
    }

    // The favourites the server list shows, once its worker has read them.
    std::string favourites()
    {
        snapshot_fn snap = snapshot();
        if (!snap)
            return "(no snapshot export)";
        static server_list_snapshot s;
        for (int i = 0; i < 500; i++) {
            if (snap(&s) && !s.busy && s.state != SERVER_LIST_LOADING)
                break;
            Sleep(10);
        }
        std::string out;
        for (int i = 0; i < s.count; i++)
            if (s.entries[i].favourite)
                out += std::string(s.entries[i].host) + ":" + std::to_string(s.entries[i].port) + " ";
        return out;
    }
};

TEST_F(player_files, EveryReaderTakesEveryForm)
{
    using namespace std::string_literals;
    const std::string zoe = "Zo\xC3\xA9", cone_name = "C\xC3\xB4ne " + zoe;
    for (const fx::player_form &form : fx::player_forms()) {
        SCOPED_TRACE(form.what);
        // A server of this form's own: the name it has is this form's.
        ts_stop(&server);
        ASSERT_TRUE(ts_start(&server, 0));
        std::u16string port;
        for (char c : std::to_string(server.port))
            port += (char16_t)c;
        // The first line of each file has a letter above U+00FF (a UTF-16
        // file without a mark is known by its 0 bytes, not by that line),
        // the second holds a NUL byte (kept only by the forms with NUL
        // lines): its start, if it were taken, would change what the file
        // gives (the plug-in takes the first overlay line, the core the
        // last port line; "12" would be a favourite, "/model/co" a model, and
        // "/def/c" a third entry; "pi" would run).
        write_config(fx::form_bytes(form, { u"# \u041D\u0430\u0441\u0442\u0440\u043E\u0439\u043A\u0438 Zo\u00E9",
                                            u"overlay = 1\0"s, u"overlay = 0", u"name = Zo\u00E9", u"port = 4321",
                                            u"autoconnect = 0", u"port = 1\0" "234"s }));
        fx::write_file(base + "favorites.txt",
                       fx::form_bytes(form, { u"# \u0418\u0437\u0431\u0440\u0430\u043D\u043D\u043E\u0435",
                                              u"12\0" "7.0.0.8 5555"s, u"127.0.0.1 " + port, u"127.0.0.2 7" }));
        fx::write_file(base + "models.txt",
                       fx::form_bytes(form, { u"# \u041C\u043E\u0434\u0435\u043B\u0438",
                                              u"cone2\tCone two\t\t/model/co\0ne.pmd"s,
                                              u"cone\tC\u00F4ne Zo\u00E9\t\t/model/cone.pmd",
                                              u"box\tBox\t\t/model/box.pmd" }));
        fx::write_file(base + "list.txt", fx::form_bytes(form, { u"# \u0421\u043F\u0438\u0441\u043E\u043A",
                                                                 u"/def/c\0.sii"s, u"/def/a.sii", u"/def/b.sii;o=2" }));
        start();
        EXPECT_GE(log_find("[core] config: server '' port 4321 name '" + zoe + "' autoconnect off"), 0) << log_text();
        EXPECT_GE(log_find("[host] ui: overlay off (config.ini overlay = 0)"), 0) << log_text();
        EXPECT_EQ(favourites(), "127.0.0.1:" + std::to_string(server.port) + " 127.0.0.2:7 ");
        int nul_said = 0;
        for (auto &l : log_lines())
            nul_said += l.find("holds a NUL byte") != std::string::npos;
        EXPECT_EQ(nul_said, form.nul_lines ? 2 : 0) << log_text();
        if (form.nul_lines) {
            EXPECT_GE(log_find("[core] config: config.ini line 2 holds a NUL byte; skipped: 'overlay = 1?' (2 such "
                               "lines in all)"),
                      0)
                << log_text();
            EXPECT_GE(log_find("[core] servers: favorites.txt line 2 holds a NUL byte; skipped: '12?7.0.0.8 5555'"), 0)
                << log_text();
        }

        auto lines = run(fx::form_bytes(form, { u"# \u041A\u043E\u043C\u0430\u043D\u0434\u044B", u"pi\0ng"s, u"ping",
                                                u"model search cone", u"spawnlist list.txt",
                                                u"net connect 127.0.0.1 " + port + u" Zo\u00E9" }));
        auto said = [&](const std::string &line) {
            for (auto &l : lines)
                if (l == line)
                    return true;
            return false;
        };
        EXPECT_TRUE(said("[core] pong")) << log_text();
        EXPECT_TRUE(said("[props] search 'cone': 1 model(s)")) << log_text();
        EXPECT_TRUE(said(fmt("[props]   %-12s %-40s %s", "cone", cone_name.c_str(), "/model/cone.pmd"))) << log_text();
        EXPECT_TRUE(said("[core] spawnlist: 2 entries from " + base + "list.txt")) << log_text();
        // The comment, the line of blanks and the lone 0x1A run nothing;
        // nor does a line with a NUL byte: it is refused, and said.
        EXPECT_FALSE(said("[core] unknown command")) << log_text();
        EXPECT_EQ(said("[core] cmd.txt: refused a line holding a NUL byte: 'pi?ng'"), form.nul_lines) << log_text();
        EXPECT_EQ(said("[props] model catalog: models.txt line 2 holds a NUL byte; skipped: "
                       "'cone2?Cone two?\?/model/co?ne.pmd'"),
                  form.nul_lines)
            << log_text();
        EXPECT_EQ(said("[core] spawnlist: " + base + "list.txt line 2 holds a NUL byte; skipped: '/def/c?.sii'"),
                  form.nul_lines)
            << log_text();
        for (int i = 0; i < 40 && !ts_find_name(&server, zoe.c_str()); i++)
            rt::frames_with(&server, 1, 0.25);
        EXPECT_TRUE(ts_find_name(&server, zoe.c_str())) << log_text();
        restart();
    }
}

} // namespace
