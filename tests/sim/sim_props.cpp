// The simulated game's props world (see sim_props.h).
//
// Index
//   state          tables of paths, models, actors, parts, rays
//   maths          the game's composition and rotations, in f64
//   models         the factory's model objects and their slots
//   files          the file system's exists
//   placements     the composition and world-placement calls
//   physics        server, scene, cast, actors, resources, shapes, removal
//   parts          part models in slot lists
//   the interface  model_add, file_add and the other calls of the tests
//   install        props_world_install
#include "sim/sim_props.h"
#include "sim/sim_draw.h"
#include "sim/sim_vehicles_internal.h"
#include <math.h>
#include <map>
#include <mutex>
#include <set>

namespace sim {

namespace {

/* ---- state ---- */

const uint32_t model_size = 896;
// Offset in the game image of code that faults when it is called. removal_fault, model_draw_faults
// and physics_fault send calls there, so a failure in this simulation is the same kind of fault as
// in the game.
const uint32_t faulting_stub = 0x1100; /* the vehicles' faulting stub */

// Counters for one model. m_draw, m_hookup_tick and m_hookups_create update them with interlocked
// operations, because a draw may run on a thread other than the game thread. model_draws and
// model_drawn_in_frame read them back the same way.
struct model_record_t {
    volatile LONG64 draws;
    volatile LONG64 context;
    volatile LONG render_word, draw_thread;
    volatile LONG64 hookup_ticks;
    volatile LONG64 unreferenced;
    volatile LONG64 creating_draws;
    volatile LONG creating;       /* its hookup creation (slot 30) is running */
    volatile LONG64 frames[8];    /* the render frames of its last draws, newest at frames_next - 1 */
    // Counts every draw ever made, not just eight. Draw k (counting from 1) writes slot (k - 1) %
    // 8, so after 10 draws slot 0 holds draw 9, slot 1 holds draw 10, and slots 2 to 7 hold draws
    // 3 to 8.
    volatile LONG frames_next;
    const model_entry *entry;
};

// Models by path as the tests added them. m_set_data matches a path exactly, while f_resource
// matches it without regard to case.
std::map<std::string, model_entry> entries;
// Paths f_exists reports as present: each model path from model_add, plus any path from file_add.
std::set<std::string> known_files;
// Models fake_create_model returned, in creation order; models from vehicle_model_new are not
// listed here.
std::vector<uint8_t *> made;
void **model_vt;
bool draws_fault;
// Milliseconds each m_draw sleeps. It is read with an interlocked call because the test thread
// sets it while draws may be running.
volatile LONG model_delay;
volatile LONG hookups_delay_ms;
ground_kind ground = ground_kind::flat;
float ground_h, ground_k;
// Actor value f_cast reports when the ground is the highest surface under the ray.
uint8_t *ground_object;
std::vector<ray_cast> cast_log;
std::mutex cast_lock;
// The server is 1024 bytes; every scene placement clears all of its words after the first.
uint8_t *server, *scene, *scene_holder;
void **server_vt;
void **actor_vt;
// What f_new_actor, f_actor_place, f_build and the two removal calls know of one actor.
struct actor_t {
    placement32 place;
    bool placed, removed;
    const model_entry *entry;
    uint64_t *shapes;     /* the shape list the builder filled, null before */
    // Must be set by f_shapes_remove before f_actor_remove accepts this actor.
    bool shapes_removed;
};
std::vector<std::string> removal_problems;
std::map<uint8_t *, actor_t> actors;
// Actors made since install; removal never lowers it, so actors_made can differ from
// actors_live().size().
size_t actor_count;
// Value f_build returns to the game for each shape build.
bool builder_result = true;
// A part model's vehicle and its position relative to that vehicle's placement. The cabin flag
// tells the two parts of one vehicle apart.
struct part_t {
    uint8_t *vehicle;
    float offset[3];
    bool cabin;
};
std::map<uint8_t *, part_t> parts; /* part model -> its vehicle */
const player *the_player;
// m_hookups_create writes the light counts into this copy's controller.
player player_copy;
uint8_t *files_array, *files_iface;
uint8_t *light_array, *light_records;
// Lights listed in the controller's two arrays, capped at 64, the size the arrays are given at
// install.
uint64_t light_count;

/* A model's record, kept beside it (a released model's pages are gone).
 * Written by the game thread when a model is made; read by both threads. */
SRWLOCK records_lock = SRWLOCK_INIT;
// Record per model address. Records are deleted only in props_world_install, so a record can still
// be read after its model is released. rec returns null for an address that was never made.
std::map<const void *, model_record_t *> records;
// Looks up under the shared lock so draw threads can read while the game thread adds records.
model_record_t *rec(const uint8_t *model)
{
    AcquireSRWLockShared(&records_lock);
    auto it = records.find(model);
    model_record_t *r = it == records.end() ? nullptr : it->second;
    ReleaseSRWLockShared(&records_lock);
    return r;
}
// Replaces any record kept for the same address, so a model made at a reused address starts with
// zero counters.
model_record_t *rec_new(uint8_t *model)
{
    model_record_t *r = new model_record_t();
    AcquireSRWLockExclusive(&records_lock);
    records[model] = r;
    ReleaseSRWLockExclusive(&records_lock);
    return r;
}

/* ---- maths ---- */

void qmul(const double a[4], const double b[4], double out[4])
{
    // Hamilton product of quaternions stored (w, x, y, z). The result is built in r first so out
    // may be the same array as a or b.
    double r[4] = { a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                    a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                    a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                    a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0] };
    memcpy(out, r, sizeof r);
}

/* v rotated by q (w, x, y, z). */
void qrot(const double q[4], const double v[3], double out[3])
{
    // Computes q p q* with p the pure quaternion of v and q* the conjugate, which is the inverse
    // only for unit q. Example: q = (cos 45°, 0, sin 45°, 0), a quarter turn about y, takes (1, 0,
    // 0) to (0, 0, -1).
    double p[4] = { 0, v[0], v[1], v[2] }, c[4] = { q[0], -q[1], -q[2], -q[3] }, t[4], r[4];
    qmul(q, p, t);
    qmul(t, c, r);
    out[0] = r[1];
    out[1] = r[2];
    out[2] = r[3];
}

// Sectors are 512 units wide in x and z: sector_x 2 with x 10 gives world x 1034. y has no sector.
void world_of(const placement32 &p, double out[3])
{
    out[0] = p.sector_x * 512.0 + p.x;
    out[1] = p.y;
    out[2] = p.sector_z * 512.0 + p.z;
}

// Inverse of world_of. It uses floor so negative positions keep an offset from 0 to 512: world x
// -10 gives sector -1 and x 502.
placement32 floor_placement(const double w[3], const double q[4])
{
    placement32 p;
    double sx = floor(w[0] / 512.0), sz = floor(w[2] / 512.0);
    p.sector_x = (int16_t)sx;
    p.sector_z = (int16_t)sz;
    p.x = (float)(w[0] - sx * 512.0);
    p.y = (float)w[1];
    p.z = (float)(w[2] - sz * 512.0);
    p.qw = (float)q[0];
    p.qx = (float)q[1];
    p.qy = (float)q[2];
    p.qz = (float)q[3];
    return p;
}

// rel holds an offset in rel[0..2] and a rotation (w, x, y, z) in rel[4..7]; rel[3] is not read.
// The offset is turned by the frame's rotation and added in world doubles, then split into sectors
// again. Example: identity frame at sector 0, x 511, with offset (2, 0, 0) gives sector 1, x 1.
placement32 compose(const placement32 &frame, const float rel[8])
{
    double q[4] = { frame.qw, frame.qx, frame.qy, frame.qz }, v[3] = { rel[0], rel[1], rel[2] }, d[3], w[3];
    qrot(q, v, d);
    world_of(frame, w);
    for (int i = 0; i < 3; i++)
        w[i] += d[i];
    double r[4] = { rel[4], rel[5], rel[6], rel[7] }, out[4];
    qmul(q, r, out);
    return floor_placement(w, out);
}

/* A world point in the frame: the inverse rotation of the difference. */
void in_frame(const placement32 &frame, const double w[3], double out[3])
{
    double f[3];
    world_of(frame, f);
    double d[3] = { w[0] - f[0], w[1] - f[1], w[2] - f[2] };
    double c[4] = { frame.qw, -frame.qx, -frame.qy, -frame.qz };
    qrot(c, d, out);
}

/* ---- models ---- */

/* A model's box (model -> box descriptor -> box); null without a descriptor. */
uint8_t *model_box(const uint8_t *model)
{
    // Both links are pointer words read from the given offsets; a model with no descriptor yields
    // null.
    const uint8_t *desc = (const uint8_t *)(uintptr_t)get<uint64_t>(model, prop_off::model_box_desc);
    return desc ? (uint8_t *)(uintptr_t)get<uint64_t>(desc, prop_off::box_desc_box) : nullptr;
}

void box_put(uint8_t *box, const float min[3], const float max[3])
{
    memcpy(box + prop_off::box_min, min, 12);
    memcpy(box + prop_off::box_max, max, 12);
}

/* A new box descriptor for the model, with its box of these corners. */
void model_box_new(uint8_t *model, const float min[3], const float max[3])
{
    // Allocates a fresh descriptor and box on every call and points the model at them.
    uint8_t *desc = object_new(32), *box = object_new(0x60);
    box_put(box, min, max);
    put<uint64_t>(desc, prop_off::box_desc_box, (uint64_t)(uintptr_t)box);
    put<uint64_t>(model, prop_off::model_box_desc, (uint64_t)(uintptr_t)desc);
}

// Model table slot 33. path_ptr points to a char pointer. A path with no entry, or an entry
// without a descriptor, leaves the model with no entry, no box and no loaded flag, so
// m_hookups_create later makes nothing for it. It returns 0 in every case.
uint64_t m_set_data(uint64_t model, uint64_t path_ptr, uint64_t look, uint64_t variant, uint64_t zero)
{
    const char *path = *(const char *const *)(uintptr_t)path_ptr;
    record("model_set_data", model, *(const uint64_t *)(uintptr_t)look, *(const uint64_t *)(uintptr_t)variant, zero);
    uint8_t *m = (uint8_t *)(uintptr_t)model;
    auto it = entries.find(path);
    if (it == entries.end() || !it->second.descriptor)
        return 0;
    const model_entry &e = it->second;
    // Links the record to its entry so m_hookups_create knows how many lights and flares to make.
    rec(m)->entry = &e;
    put<uint64_t>(m, 0x118, (uint64_t)(uintptr_t)object_new(0x40));
    if (e.box)
        model_box_new(m, e.box_min, e.box_max);
    // Sets the same bit model_set_loaded toggles.
    if (e.loaded)
        put<uint32_t>(m, prop_off::model_flags, get<uint32_t>(m, prop_off::model_flags) | 0x100);
    return 0;
}

// Model table slot 18. It stores the current render frame in the ring, brackets the work with
// unit_draw_begin/unit_draw_end, and records the camera word, thread and context of the draw.
uint64_t m_draw(uint64_t model, uint64_t context)
{
    model_record_t *r = rec((const uint8_t *)(uintptr_t)model);
    // Increment first, then subtract 1, so concurrent draws each get their own zero-based index.
    LONG at = InterlockedIncrement(&r->frames_next) - 1;
    InterlockedExchange64(&r->frames[at % 8], (LONG64)draw_stats().frames);
    unit_draw_begin((const void *)(uintptr_t)model);
    uint64_t ctrl = game_get<uint64_t>(off::game_ctrl);
    uint64_t cam = ctrl ? get<uint64_t>((void *)(uintptr_t)ctrl, off::ctrl_camera_manager) : 0;
    // Stores -1 when there is no controller or no camera manager.
    InterlockedExchange(&r->render_word, cam ? (LONG)get<uint32_t>((void *)(uintptr_t)cam, 0x10) : -1);
    InterlockedExchange(&r->draw_thread, (LONG)GetCurrentThreadId());
    InterlockedExchange64(&r->context, (LONG64)context);
    // Counts draws that land while m_hookups_create sleeps in its delay window.
    if (InterlockedCompareExchange(&r->creating, 0, 0))
        InterlockedIncrement64(&r->creating_draws);
    if (LONG ms = InterlockedCompareExchange(&model_delay, 0, 0))
        Sleep((DWORD)ms);
    InterlockedIncrement64(&r->draws);
    // Counts draws made while the masked word at offset 8 is zero; vehicle_model_new sets that
    // word to 1.
    if ((get<uint32_t>((void *)(uintptr_t)model, 8) & 0x1FFFFFF) == 0)
        InterlockedIncrement64(&r->unreferenced);
    unit_draw_end((const void *)(uintptr_t)model, false);
    return 0;
}

uint64_t m_hookup_tick(uint64_t model)
{
    // Model table slot 17.
    InterlockedIncrement64(&rec((const uint8_t *)(uintptr_t)model)->hookup_ticks);
    return 0;
}

uint64_t m_hookup_prepare(uint64_t model)
{
    record("hookup_prepare", model);
    return 0;
}

uint8_t *light_sub, *flare_sub;

// Model table slot 30. It makes the hookups for the model: one object per light, then one per
// flare. For example, 2 lights and 1 flare give indices 0 and 1 as 0x240-byte lights and index 2
// as a 0x248-byte flare. Each light is also added to the controller's arrays, with the count
// written at offset 8 of both.
uint64_t m_hookups_create(uint64_t model, uint64_t context, uint64_t one)
{
    record("hookups_create", model, *(const uint64_t *)(uintptr_t)context, one);
    uint8_t *m = (uint8_t *)(uintptr_t)model;
    model_record_t *r = rec(m);
    // The creating flag is set only while the sleep runs, so m_draw can count draws that overlap
    // the creation.
    if (LONG ms = InterlockedCompareExchange(&hookups_delay_ms, 0, 0)) {
        InterlockedExchange(&r->creating, 1);
        Sleep((DWORD)ms);
        InterlockedExchange(&r->creating, 0);
    }
    const model_entry *e = r->entry;
    int n = e ? e->lights + e->flares : 0;
    // With no entry or zero counts, the model's hookup list and count are left as they were.
    if (!n)
        return 0;
    uint8_t *list = object_new(8 * (size_t)n);
    for (int i = 0; i < n; i++) {
        bool flare = i >= e->lights;
        uint8_t *h = object_new(flare ? 0x248 : 0x240, unit_vtable_new());
        unit_add(h, unit_type::entry, flare ? flare_sub : light_sub);
        put<uint64_t>(list, (uint32_t)(8 * i), (uint64_t)(uintptr_t)h);
        // Light array entries are 8 bytes apart; light records are 32 bytes apart, with the hookup
        // at +24. Lights past the 64th are still made but are not listed.
        if (!flare && light_count < 64) {
            put<uint64_t>(light_array, (uint32_t)(8 * light_count), (uint64_t)(uintptr_t)h);
            put<uint64_t>(light_records, (uint32_t)(32 * light_count + 24), (uint64_t)(uintptr_t)h);
            light_count++;
            uint8_t *ctrl = player_copy.ctrl;
            put<uint64_t>(ctrl, prop_off::ctrl_lights + 8, light_count);
            put<uint64_t>(ctrl, prop_off::ctrl_static_lights + 8, light_count);
        }
    }
    put<uint64_t>(m, prop_off::model_hookups, (uint64_t)(uintptr_t)list);
    put<uint64_t>(m, prop_off::model_hookup_count, (uint64_t)n);
    return 0;
}

// Installed at offset 8 of the model class. counted_unit_create may return null; only a model that
// was made gets a record and a place in made.
uint64_t fake_create_model(uint64_t factory, uint64_t, uint64_t, uint64_t)
{
    uint8_t *m = counted_unit_create(prop_off::model_class, factory, model_size, model_vt);
    if (m) {
        rec_new(m);
        made.push_back(m);
    }
    return (uint64_t)(uintptr_t)m;
}

/* the set-up calls */
uint64_t f_alloc(uint64_t size)
{
    record("setup_alloc", size);
    return (uint64_t)(uintptr_t)object_new((size_t)size);
}
uint64_t f_construct(uint64_t block)
{
    record("setup_construct", block);
    return 0;
}
// Makes a 0x20-byte unit, adds one reference, and writes its pointer through out before recording.
uint64_t f_ref(uint64_t out)
{
    uint8_t *ref = object_new(0x20, unit_vtable_new());
    unit_add(ref, unit_type::entry, nullptr);
    unit_ref(ref);
    *(uint64_t *)(uintptr_t)out = (uint64_t)(uintptr_t)ref;
    record("setup_ref", out, (uint64_t)(uintptr_t)ref);
    return 0;
}
uint64_t f_bind(uint64_t block, uint64_t one, uint64_t ref)
{
    record("setup_bind", block, one, ref);
    return 0;
}
uint64_t f_attach(uint64_t model, uint64_t block, uint64_t ref)
{
    record("setup_attach", model, block, ref);
    return 0;
}
// Records the model address: the transform lies 0x10 into the model, as f_world_placement also
// assumes.
uint64_t f_transform_update(uint64_t transform, uint64_t arg)
{
    record("transform_update", transform - 0x10, arg);
    return 0;
}

/* ---- files ---- */

uint64_t f_exists(uint64_t, uint64_t path_ptr)
{
    const char *path = *(const char *const *)(uintptr_t)path_ptr;
    record("file_exists");
    return known_files.count(path) ? 1 : 0;
}

/* ---- placements ---- */

uint64_t f_compose(uint64_t frame, uint64_t out, uint64_t rel)
{
    *(placement32 *)(uintptr_t)out = compose(*(const placement32 *)(uintptr_t)frame, (const float *)(uintptr_t)rel);
    return out;
}

// Calls slot 29 of the vehicle's own table; a nonzero result means out was filled.
bool vehicle_placement(uint8_t *vehicle, placement32 *out)
{
    void **vt = (void **)(uintptr_t)get<uint64_t>(vehicle, 0);
    typedef uint64_t (*get_fn)(uint64_t, placement32 *);
    return ((get_fn)vt[29])((uint64_t)(uintptr_t)vehicle, out) != 0;
}

// For a part model, recomputes the placement from the vehicle on every call and writes its 32
// bytes at model + 0x30, which is transform + 0x20, the pointer returned. The offset is used with
// the identity rotation (1, 0, 0, 0). Other models, or a vehicle with no placement, keep what is
// stored there.
uint64_t f_world_placement(uint64_t transform)
{
    uint8_t *m = (uint8_t *)(uintptr_t)(transform - 0x10);
    auto it = parts.find(m);
    if (it != parts.end()) {
        placement32 v;
        if (vehicle_placement(it->second.vehicle, &v)) {
            float rel[8] = { it->second.offset[0], it->second.offset[1], it->second.offset[2], 0, 1, 0, 0, 0 };
            placement32 p = compose(v, rel);
            memcpy(m + 0x30, &p, 32);
        }
    }
    return transform + 0x20;
}

/* ---- physics ---- */

bool ground_at(double x, double z, double *h)
{
    switch (ground) {
    case ground_kind::flat: *h = ground_h; return true;
    case ground_kind::slope: *h = ground_h + ground_k * x; return true;
    case ground_kind::slope_z: *h = ground_h + ground_k * z; return true;
    case ground_kind::step: *h = x < 0 ? ground_h : ground_h + ground_k; return true;
    case ground_kind::hole:
        if (fabs(x) < ground_k && fabs(z) < ground_k)
            return false;
        *h = ground_h;
        return true;
    }
    return false;
}

/* The top of a box at a frame above the world point, when the point lies
 * inside its footprint: the world height of the top. */
bool box_top(const placement32 &frame, const float mn[3], const float mx[3], double x, double z, double top_y,
             double *out)
{
    // Takes the point at top_y into the frame and tests local x and z against the box. The top is
    // local max y at that local x, z, turned back into a world height; on a tilted frame its world
    // x, z differ a little from the query.
    double w[3] = { x, top_y, z }, l[3];
    in_frame(frame, w, l);
    if (l[0] < mn[0] || l[0] > mx[0] || l[2] < mn[2] || l[2] > mx[2])
        return false;
    float rel[8] = { (float)l[0], mx[1], (float)l[2], 0, 1, 0, 0, 0 };
    placement32 p = compose(frame, rel);
    *out = p.y;
    return true;
}

// Hit layout f_cast fills; the unused bytes are not written.
struct hit_t {
    float x, y, z;
    int16_t sx, sz;
    float normal[3];
    uint8_t unused[4];
    uint64_t actor;
    uint32_t substance;
    float fraction;
};

// Scene table slot 22. The origin holds floats x, y, z at 0, 4 and 8, and sector words at 12 and
// 14. The ray goes straight down: a surface counts if it is at or below the origin and no more
// than length below it, and the highest one wins. Example: origin y 10, length 20, ground 0, box
// top 2 gives a hit at 2 with fraction (10 - 2) / 20 = 0.4.
uint64_t f_cast(uint64_t, uint64_t hit_ptr, uint32_t filter, uint64_t origin_ptr, uint64_t, float length,
                uint64_t)
{
    const uint8_t *o = (const uint8_t *)(uintptr_t)origin_ptr;
    double x = get<int16_t>(o, 12) * 512.0 + get<float>(o, 0), y = get<float>(o, 4),
           z = get<int16_t>(o, 14) * 512.0 + get<float>(o, 8);
    {
        std::lock_guard<std::mutex> g(cast_lock);
        cast_log.push_back({ filter, x, y, z, length });
    }
    // Starts far below anything, so the first surface that qualifies is taken.
    double best = -1e30;
    uint64_t actor = 0;
    double h;
    if (ground_at(x, z, &h) && h <= y && y - h <= length) {
        best = h;
        actor = (uint64_t)(uintptr_t)ground_object;
    }
    for (auto &a : actors) {
        if (a.second.removed || !a.second.placed || !a.second.entry || !a.second.entry->box)
            continue;
        // Boxes must be strictly higher than the best so far, so on a tie the ground or the
        // earlier actor keeps the hit.
        if (box_top(a.second.place, a.second.entry->box_min, a.second.entry->box_max, x, z, y, &h) && h <= y &&
            y - h <= length && h > best) {
            best = h;
            actor = (uint64_t)(uintptr_t)a.first;
        }
    }
    // Part boxes are read from the model on every cast, so part_box_set takes effect on the next
    // ray.
    for (auto &p : parts) {
        placement32 frame;
        if (!vehicle_placement(p.second.vehicle, &frame))
            continue;
        float rel[8] = { p.second.offset[0], p.second.offset[1], p.second.offset[2], 0, 1, 0, 0, 0 };
        frame = compose(frame, rel);
        const uint8_t *box = model_box(p.first);
        if (!box)
            continue;
        float mn[3], mx[3];
        memcpy(mn, box + prop_off::box_min, 12);
        memcpy(mx, box + prop_off::box_max, 12);
        if (box_top(frame, mn, mx, x, z, y, &h) && h <= y && y - h <= length && h > best) {
            best = h;
            actor = (uint64_t)(uintptr_t)p.first;
        }
    }
    // On a miss the hit record is left untouched and 0 is returned.
    if (actor) {
        hit_t *hit = (hit_t *)(uintptr_t)hit_ptr;
        double sx = floor(x / 512.0), sz = floor(z / 512.0);
        hit->sx = (int16_t)sx;
        hit->sz = (int16_t)sz;
        hit->x = (float)(x - sx * 512.0);
        hit->y = (float)best;
        hit->z = (float)(z - sz * 512.0);
        // Only the y component of the normal is written; x and z keep what the caller had.
        hit->normal[1] = 1;
        hit->actor = actor;
        hit->substance = 7;
        hit->fraction = (float)((y - best) / length);
    }
    return actor != 0;
}

/* The words of an actor its shape list starts and ends with: its own, so a
 * list with another actor's (or another field's) words is told apart. */
uint64_t actor_word(const uint8_t *a, uint32_t offset) { return ((uint64_t)(uintptr_t)a << 8) ^ (0xA800 + offset); }

// Server table slot 12. It tags the actor at 0x08 and 0x28 with its own words so f_shapes_remove
// can tell which actor a shape list belongs to. The new actor starts unplaced with no entry.
uint64_t f_new_actor(uint64_t)
{
    uint8_t *a = object_new(0x100, actor_vt);
    put<uint64_t>(a, 0x08, actor_word(a, 0x08));
    put<uint64_t>(a, 0x28, actor_word(a, 0x28));
    actors[a] = actor_t{};
    actor_count++;
    record("new_static_actor", (uint64_t)(uintptr_t)a);
    return (uint64_t)(uintptr_t)a;
}

// Actor table slot 34. Indexing the map adds an entry for a pointer f_new_actor never made.
uint64_t f_actor_place(uint64_t actor, uint64_t p)
{
    actor_t &a = actors[(uint8_t *)(uintptr_t)actor];
    a.place = *(const placement32 *)(uintptr_t)p;
    a.placed = true;
    record("actor_set_placement", actor);
    return 0;
}

std::map<uint64_t, const model_entry *> resources;

// Loads only a path ending in 'c' whose path with that last letter changed to 'd' is a model entry
// with collision; for example "x.abc" matches entry "x.abd". Paths under 4 characters return 0.
// The result holds a data object at 0x50, which is mapped to the entry for f_build.
uint64_t f_resource(uint64_t manager, uint64_t one, uint64_t path_ptr, uint64_t kind, uint64_t, uint64_t)
{
    const char *path = *(const char *const *)(uintptr_t)path_ptr;
    record("resource_load", manager, one, kind);
    // The game looks the path up in the manager's list first: a missing or
    // freed manager faults here, as it does in the game.
    (void)*(volatile const uint64_t *)(uintptr_t)manager;
    std::string p = path;
    if (p.size() < 4)
        return 0;
    std::string pmd = p.substr(0, p.size() - 1) + "d";
    const model_entry *e = nullptr;
    // If several entries differ only in case, the last one in map order wins.
    for (auto &kv : entries)
        if (_stricmp(kv.first.c_str(), pmd.c_str()) == 0 && p.back() == 'c')
            e = &kv.second;
    if (!e || !e->collision)
        return 0;
    uint8_t *res = object_new(88);
    uint8_t *data = object_new(16);
    put<uint64_t>(res, 0x50, (uint64_t)(uintptr_t)data);
    resources[(uint64_t)(uintptr_t)data] = e;
    return (uint64_t)(uintptr_t)res;
}

// Indexing resources gives null for data that f_resource did not return; such an actor gets no box
// and casts skip it. The shape list pointer is kept so f_shapes_remove can check that a later list
// is the same one. Words 1 to 3 of the list are filled with a new object and the counts 2 and 2.
uint64_t f_build(uint64_t data, uint64_t look, uint64_t variant, uint64_t srv, uint64_t actor, uint64_t state,
                 uint32_t zero, uint64_t transform)
{
    record("shape_build", data, srv, actor);
    (void)look;
    (void)variant;
    (void)zero;
    (void)transform;
    actors[(uint8_t *)(uintptr_t)actor].entry = resources[data];
    actors[(uint8_t *)(uintptr_t)actor].shapes = (uint64_t *)(uintptr_t)state;
    uint64_t *s = (uint64_t *)(uintptr_t)state;
    s[1] = (uint64_t)(uintptr_t)object_new(16);
    s[2] = 2;
    s[3] = 2;
    return builder_result;
}

uint64_t f_scene_add(uint64_t actor, uint64_t collision_scene)
{
    record("scene_add", actor, collision_scene);
    return 0;
}

/* The game releases what the two removal calls are given: a wrong server,
 * a list that is not the actor's or an actor that is not live faults in
 * there. The simulation names the problem, then faults the same way; the
 * call releases nothing. */
uint64_t removal_fault(const char *what, uint64_t a0, uint64_t a1)
{
    char line[160];
    snprintf(line, sizeof line, "%s (%llx, %llx)", what, (unsigned long long)a0, (unsigned long long)a1);
    removal_problems.push_back(line);
    ((void (*)())game_at(faulting_stub))();
    return 0;
}

// Finds the actor by its 0x08 word in s[0], skipping actors already removed or already stripped of
// shapes; removing the same list twice therefore reports no live actor. The matched actor must
// also carry its 0x28 word in s[4] and, once built, the very list the builder filled.
uint64_t f_shapes_remove(uint64_t srv, uint64_t state)
{
    record("shapes_remove", srv, state);
    if (srv != (uint64_t)(uintptr_t)server)
        return removal_fault("shapes released on another server", srv, state);
    const uint64_t *s = (const uint64_t *)(uintptr_t)state;
    for (auto &a : actors) {
        if (a.second.removed || a.second.shapes_removed || s[0] != actor_word(a.first, 0x08))
            continue;
        if (s[4] != actor_word(a.first, 0x28) || (a.second.shapes && a.second.shapes != s))
            return removal_fault("a shape list that is not the actor's", srv, state);
        a.second.shapes_removed = true;
        return 0;
    }
    return removal_fault("a shape list of no live actor", srv, state);
}

// Enforces the order: shapes first, then the actor, each only once and only on the installed
// server.
uint64_t f_actor_remove(uint64_t srv, uint64_t actor)
{
    record("actor_remove", srv, actor);
    if (srv != (uint64_t)(uintptr_t)server)
        return removal_fault("actor released on another server", srv, actor);
    auto it = actors.find((uint8_t *)(uintptr_t)actor);
    if (it == actors.end() || it->second.removed)
        return removal_fault("an actor released that is not live", srv, actor);
    if (!it->second.shapes_removed)
        return removal_fault("an actor released before its shapes", srv, actor);
    it->second.removed = true;
    return 0;
}

/* The scene at a word of the server (index < 0) or as word index of an
 * object the server's word points to. A scene that moves is a new object:
 * the old one's table word is cleared, as a freed scene's would be. */
void place_scene_at(uint32_t offset, int index)
{
    if (scene)
        put<uint64_t>(scene, 0, 0);
    scene = object_new(0x100, (void **)game_at(prop_off::scene_vtable));
    memset(server + 8, 0, 1024 - 8);
    memset(scene_holder, 0, 0x48);
    if (index < 0) {
        put<uint64_t>(server, offset, (uint64_t)(uintptr_t)scene);
        return;
    }
    put<uint64_t>(scene_holder, (uint32_t)(8 * index), (uint64_t)(uintptr_t)scene);
    put<uint64_t>(server, offset, (uint64_t)(uintptr_t)scene_holder);
}
// Depth 0 puts the scene directly at server + 0x40; any other depth reaches it through the holder
// at 0x48, index 3.
void place_scene(int depth) { depth == 0 ? place_scene_at(0x40, -1) : place_scene_at(0x48, 3); }

/* ---- parts ---- */

uint8_t *part_model_new(uint8_t *vehicle, bool cabin)
{
    // The chassis sits at the vehicle's origin and the cabin at offset (0, 1.5, -1), both
    // unrotated.
    uint8_t *m = vehicle_model_new(cabin);
    part_t p = { vehicle, { 0, cabin ? 1.5f : 0.0f, cabin ? -1.0f : 0.0f }, cabin };
    parts[m] = p;
    return m;
}

/* The part models of a vehicle that is gone (its pages too) leave the scene. */
void parts_forget(uint8_t *vehicle)
{
    // erase returns the next iterator, so the walk stays valid while entries are removed.
    for (auto it = parts.begin(); it != parts.end();)
        it = it->second.vehicle == vehicle ? parts.erase(it) : std::next(it);
}

// A slot list of one: the list pointer goes at offset and the count 1 at offset + 8.
void list_put(uint8_t *vehicle, uint32_t offset, uint8_t *model)
{
    uint8_t *list = object_new(8);
    put<uint64_t>(list, 0, (uint64_t)(uintptr_t)model);
    put<uint64_t>(vehicle, offset, (uint64_t)(uintptr_t)list);
    put<uint64_t>(vehicle, offset + 8, 1);
}

} // namespace

/* A vehicle's model object: the model table (in the image, whether or not
 * the props world is installed), one reference, loaded, and the box of a
 * cabin or of a chassis. */
uint8_t *vehicle_model_new(bool cabin)
{
    // Gets a record so m_draw can count its draws, but it is not added to made. The cabin box
    // spans 2.4 by 2.2 by 2; the chassis box spans 2.5 by 1.2 by 6.
    uint8_t *m = object_new(model_size, (void **)game_at(prop_off::model_vtable));
    rec_new(m);
    put<uint32_t>(m, 8, 1);
    put<uint32_t>(m, prop_off::model_flags, 0x100);
    const float cmn[3] = { -1.2f, -1.0f, -1.0f }, cmx[3] = { 1.2f, 1.2f, 1.0f };
    const float tmn[3] = { -1.25f, 0.0f, -3.0f }, tmx[3] = { 1.25f, 1.2f, 3.0f };
    model_box_new(m, cabin ? cmn : tmn, cabin ? cmx : tmx);
    return m;
}

/* ---- the interface ---- */

void model_add(const model_entry &e)
{
    // Adding a path again replaces its entry; the path also becomes an existing file.
    entries[e.path] = e;
    known_files.insert(e.path);
}
void file_add(const char *path) { known_files.insert(path); }
// Returns a copy, so later models do not change a list already returned.
std::vector<uint8_t *> models_made() { return made; }
// Each read is an interlocked compare-exchange of 0 with 0, an atomic read that changes nothing.
// An unknown model gives all zeros.
model_seen model_draws(const uint8_t *model)
{
    model_record_t *r = rec(model);
    model_seen s = {};
    if (!r)
        return s;
    s.draws = (uint64_t)InterlockedCompareExchange64(&r->draws, 0, 0);
    s.context = (uint64_t)InterlockedCompareExchange64(&r->context, 0, 0);
    s.render_word = (uint32_t)InterlockedCompareExchange(&r->render_word, 0, 0);
    s.draw_thread = (uint32_t)InterlockedCompareExchange(&r->draw_thread, 0, 0);
    s.hookup_ticks = (uint64_t)InterlockedCompareExchange64(&r->hookup_ticks, 0, 0);
    s.unreferenced_draws = (uint64_t)InterlockedCompareExchange64(&r->unreferenced, 0, 0);
    s.creating_draws = (uint64_t)InterlockedCompareExchange64(&r->creating_draws, 0, 0);
    return s;
}
// Looks only at slots already written, so with fewer than 8 draws the empty slots cannot match
// frame 0. Only the last 8 draws are kept.
bool model_drawn_in_frame(const uint8_t *model, uint64_t frame)
{
    model_record_t *r = rec(model);
    for (int i = 0; r && i < 8; i++)
        if (i < InterlockedCompareExchange(&r->frames_next, 0, 0) &&
            (uint64_t)InterlockedCompareExchange64(&r->frames[i], 0, 0) == frame)
            return true;
    return false;
}
void model_set_loaded(uint8_t *model, bool loaded)
{
    // Sets or clears the same bit m_set_data sets for a loaded entry.
    uint32_t f = get<uint32_t>(model, prop_off::model_flags);
    put<uint32_t>(model, prop_off::model_flags, loaded ? f | 0x100 : f & ~0x100u);
}
// Reads the list and count m_hookups_create stored; a model with no list gives an empty vector.
std::vector<uint8_t *> model_hookups(const uint8_t *model)
{
    std::vector<uint8_t *> out;
    const uint8_t *list = (const uint8_t *)(uintptr_t)get<uint64_t>(model, prop_off::model_hookups);
    uint64_t n = get<uint64_t>(model, prop_off::model_hookup_count);
    for (uint64_t i = 0; list && i < n; i++)
        out.push_back((uint8_t *)(uintptr_t)get<uint64_t>(list, (uint32_t)(8 * i)));
    return out;
}
// A hookup is a flare when its unit class is the flare subclass made at install.
bool hookup_is_flare(const uint8_t *hookup)
{
    unit *u = unit_of(hookup);
    return u && u->cls == flare_sub;
}
// Swaps model table slot 18 between the faulting stub and m_draw.
void model_draw_faults(bool faults)
{
    draws_fault = faults;
    vtable_set(model_vt, 18, faults ? (void *)game_at(faulting_stub) : (void *)m_draw);
}

void ground_set(ground_kind kind, float h, float k)
{
    ground = kind;
    ground_h = h;
    ground_k = k;
}
uint64_t ground_actor() { return (uint64_t)(uintptr_t)ground_object; }
std::vector<ray_cast> rays()
{
    std::lock_guard<std::mutex> g(cast_lock);
    return cast_log;
}

// Always adds a chassis part; a cabin part only when asked. Each call replaces the vehicle's slot
// lists.
void part_models_add(uint8_t *vehicle, bool cabin)
{
    list_put(vehicle, prop_off::chassis_slots, part_model_new(vehicle, false));
    if (cabin)
        list_put(vehicle, prop_off::cabin_slots, part_model_new(vehicle, true));
}
// Returns the first match in address order, or null.
uint8_t *part_model(const uint8_t *vehicle, bool cabin)
{
    for (auto &p : parts)
        if (p.second.vehicle == vehicle && p.second.cabin == cabin)
            return p.first;
    return nullptr;
}
// Sets both slot counts to zero, leaving the list pointers in place, and drops the parts so rays
// and placements no longer see them.
void part_models_remove(uint8_t *vehicle)
{
    put<uint64_t>(vehicle, prop_off::chassis_slots + 8, 0);
    put<uint64_t>(vehicle, prop_off::cabin_slots + 8, 0);
    parts_forget(vehicle);
}

// Writes into the model's existing box, which f_cast reads on the next ray.
void part_box_set(uint8_t *model, const float min[3], const float max[3]) { box_put(model_box(model), min, max); }

std::vector<uint8_t *> actors_live()
{
    std::vector<uint8_t *> out;
    for (auto &a : actors)
        if (!a.second.removed)
            out.push_back(a.first);
    return out;
}
size_t actors_made() { return actor_count; }
std::vector<std::string> physics_problems() { return removal_problems; }

// Points one step's call at the faulting stub. The cast step changes slot 22 of the table of the
// scene placed now.
void physics_fault(physics_step step)
{
    void *stub = game_at(faulting_stub);
    switch (step) {
    case physics_step::cast: vtable_set((void **)(uintptr_t)get<uint64_t>(scene, 0), 22, stub); break;
    case physics_step::resource: game_function_faulting(prop_off::resource_load); break;
    case physics_step::new_actor: vtable_set(server_vt, 12, stub); break;
    case physics_step::build: game_function_faulting(prop_off::shape_build); break;
    case physics_step::set_placement: vtable_set(actor_vt, 34, stub); break;
    case physics_step::add: game_function_faulting(prop_off::scene_add); break;
    case physics_step::remove_shapes: game_function_faulting(prop_off::shapes_remove); break;
    case physics_step::remove_actor: game_function_faulting(prop_off::actor_remove); break;
    case physics_step::hookups: vtable_set(model_vt, 30, stub); break;
    }
}
void model_draw_delay(uint32_t ms) { InterlockedExchange(&model_delay, (LONG)ms); }
void model_hookups_delay(uint32_t ms) { InterlockedExchange(&hookups_delay_ms, (LONG)ms); }
void shape_builder_result(bool result) { builder_result = result; }
void scene_depth(int depth) { place_scene(depth); }
void scene_at(uint32_t offset, int index) { place_scene_at(offset, index); }
uint8_t *physics_scene() { return scene; }

/* ---- install ---- */

void props_world_install(const player &p)
{
    // Resets every table and flag; records are deleted under the exclusive lock so no reader holds
    // one while it is freed.
    entries.clear();
    known_files.clear();
    AcquireSRWLockExclusive(&records_lock);
    for (auto &kv : records)
        delete kv.second;
    records.clear();
    ReleaseSRWLockExclusive(&records_lock);
    made.clear();
    actors.clear();
    removal_problems.clear();
    actor_count = 0;
    parts.clear();
    resources.clear();
    {
        std::lock_guard<std::mutex> g(cast_lock);
        cast_log.clear();
    }
    draws_fault = false;
    model_delay = 0;
    hookups_delay_ms = 0;
    builder_result = true;
    ground_set(ground_kind::flat, 0.0f);
    player_copy = p;
    the_player = &player_copy;
    // the model class and its table
    class_init(game_at(prop_off::model_class), "model_object", nullptr);
    // Offset 8 of the model class holds the function that creates a model.
    put<uint64_t>(game_at(prop_off::model_class), 8, (uint64_t)(uintptr_t)fake_create_model);
    // Fills every slot with unit defaults first, then overrides the model's own slots.
    model_vt = vtable_at(prop_off::model_vtable, vtable_max_slots);
    unit_vtable_fill(model_vt, nullptr);
    vtable_set(model_vt, 17, (void *)m_hookup_tick);
    vtable_set(model_vt, 18, (void *)m_draw);
    vtable_set(model_vt, 30, (void *)m_hookups_create);
    vtable_set(model_vt, 33, (void *)m_set_data);
    vtable_set(model_vt, 40, (void *)m_hookup_prepare);
    game_function(prop_off::alloc, (void *)f_alloc);
    game_function(prop_off::setup_construct, (void *)f_construct);
    game_function(prop_off::setup_ref, (void *)f_ref);
    game_function(prop_off::setup_bind, (void *)f_bind);
    game_function(prop_off::setup_attach, (void *)f_attach);
    game_function(prop_off::transform_update, (void *)f_transform_update);
    game_function(prop_off::world_placement, (void *)f_world_placement);
    game_function(prop_off::compose, (void *)f_compose);
    // the file system
    files_iface = object_new(8, vtable_new(8));
    vtable_set((void **)(uintptr_t)get<uint64_t>(files_iface, 0), 4, (void *)f_exists);
    files_array = object_new(40);
    put<uint64_t>(files_array, 32, (uint64_t)(uintptr_t)files_iface);
    game_put<uint64_t>(prop_off::files, (uint64_t)(uintptr_t)files_array);
    game_put<uint64_t>(prop_off::files_count, 5);
    // physics
    server_vt = vtable_new(vtable_max_slots);
    vtable_set(server_vt, 12, (void *)f_new_actor);
    server = object_new(1024, server_vt);
    void **scene_vt = vtable_at(prop_off::scene_vtable, vtable_max_slots);
    vtable_set(scene_vt, 22, (void *)f_cast);
    // Null first so place_scene does not clear a table word on an object that is not a scene.
    scene = nullptr;
    scene_holder = object_new(0x48);
    place_scene(0);
    put<uint64_t>(p.ctrl, prop_off::ctrl_physics_server, (uint64_t)(uintptr_t)server);
    put<uint64_t>(p.ctrl, prop_off::ctrl_collision_scene, (uint64_t)(uintptr_t)object_new(0x40));
    actor_vt = vtable_new(vtable_max_slots);
    vtable_set(actor_vt, 34, (void *)f_actor_place);
    ground_object = object_new(0x40);
    game_put<uint64_t>(prop_off::resource_manager, (uint64_t)(uintptr_t)object_new(0x200));
    game_function(prop_off::resource_load, (void *)f_resource);
    game_function(prop_off::shape_build, (void *)f_build);
    game_function(prop_off::scene_add, (void *)f_scene_add);
    game_function(prop_off::shapes_remove, (void *)f_shapes_remove);
    game_function(prop_off::actor_remove, (void *)f_actor_remove);
    // hookup classes and the controller's light lists
    class_init(game_at(prop_off::light_class), "light", nullptr);
    class_init(game_at(prop_off::flare_class), "flare_blink", nullptr);
    light_sub = class_new("light_omni", game_at(prop_off::light_class));
    flare_sub = class_new("flare_blink_lamp", game_at(prop_off::flare_class));
    // 64 entries each, matching the cap in m_hookups_create.
    light_array = object_new(8 * 64);
    light_records = object_new(32 * 64);
    light_count = 0;
    put<uint64_t>(p.ctrl, prop_off::ctrl_lights, (uint64_t)(uintptr_t)light_array);
    put<uint64_t>(p.ctrl, prop_off::ctrl_static_lights, (uint64_t)(uintptr_t)light_records);
    // the local truck's parts, and those of the vehicles and trailers the
    // factory makes from now on
    part_models_add(p.truck, true);
    made_observer = [](uint8_t *object, uint32_t class_record) {
        if (class_record == phys::class_record)
            part_models_add(object, true);
        else if (class_record == trl::class_record)
            part_models_add(object, false);
    };
    // A vehicle's part models go with it: no ray meets them afterwards.
    destroyed_observer = parts_forget;
}

} // namespace sim
