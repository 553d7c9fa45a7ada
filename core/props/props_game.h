/* The game's layout that the props use (game build 1.61.3.1): models, the
 * file system, hookups and lights, and the physics server and collision
 * scene. Offsets from game_base unless named; slots are indexes into the
 * object's virtual table. What the props share with the vehicles (the
 * player's parts, their light word, the camera manager) is in game_mem.h and
 * vehicle_game.h.
 *
 * Index
 *   models and the file system  props_models.cpp, props_attach.cpp
 *   hookups and lights          props_lights.cpp
 *   physics and collision       props_collision.cpp
 */
#pragma once

/* ---- models and the file system ---- */
constexpr uint32_t GAME_OFF_MODEL_VTABLE = 0x243E518;
constexpr uint32_t GAME_OFF_MODEL_CLASS = 0x1E796F0; /* class record; its create at +8 */
constexpr uint32_t GAME_OFF_FILES = 0x273D228; /* u64 array of file-system entries */
constexpr uint32_t GAME_OFF_FILES_COUNT = 0x273D230; /* u64 entries; must exceed 4 */
constexpr uint32_t FILES_INTERFACE_ENTRY = 4; /* entry 4 is the interface whose slot 4 answers exists */
constexpr uint32_t FILES_SLOT_EXISTS = 4;
constexpr uint32_t GAME_OFF_ALLOC = 0x13F4830; /* (size) -> block */
constexpr uint32_t SETUP_BLOCK_SIZE = 0x110; /* what the setup calls are given */
constexpr uint32_t GAME_OFF_SETUP_CONSTRUCT = 0x659400; /* (block) */
constexpr uint32_t GAME_OFF_SETUP_REF = 0x39C6F0; /* (u64 *out) */
constexpr uint32_t GAME_OFF_SETUP_BIND = 0x6594E0; /* (block, 1, ref) */
constexpr uint32_t GAME_OFF_SETUP_ATTACH = 0x15E3200; /* (model, block, ref) */
constexpr uint32_t GAME_OFF_TRANSFORM_UPDATE = 0x13CDD70; /* (model + 0x10, u64 at model + 0x50) */
constexpr uint32_t GAME_OFF_WORLD_PLACEMENT = 0x458A00; /* (model + 0x10) -> placement * */
constexpr uint32_t GAME_OFF_COMPOSE = 0x139BD80; /* (frame, out, relative) */
constexpr uint32_t MODEL_SIZE = 896;
constexpr uint32_t MODEL_TRANSFORM = 0x10;
constexpr uint32_t MODEL_PLACEMENT = 0x30;
constexpr uint32_t MODEL_TRANSFORM_ARG = 0x50;
constexpr uint32_t MODEL_DESCRIPTOR = 0x118;
constexpr uint32_t MODEL_BOX_DESCRIPTOR = 0x120;
constexpr uint32_t MODEL_BOX_READ = 0x128; /* a model's bytes read up to and with its box descriptor */
/* box descriptor + : u64 the box; the box + : 3 f32 min, 3 f32 max */
constexpr uint32_t BOX_DESCRIPTOR_BOX = 0x18, BOX_DESCRIPTOR_SIZE = 0x20;
constexpr uint32_t BOX_MIN = 0x30, BOX_MAX = 0x3C, BOX_SIZE = 0x48;
constexpr uint32_t MODEL_FLAGS = 0x13C;
constexpr uint32_t MODEL_LOADED = 0x100;
constexpr uint32_t MODEL_HOOKUPS = 0x320;
constexpr uint32_t MODEL_HOOKUP_COUNT = 0x328;
constexpr uint32_t MODEL_SLOT_RELEASE = 1;
constexpr uint32_t MODEL_SLOT_HOOKUP_TICK = 17;
constexpr uint32_t MODEL_SLOT_DRAW = 18;
constexpr uint32_t MODEL_SLOT_HOOKUPS_CREATE = 30;
constexpr uint32_t MODEL_SLOT_SET_DATA = 33;
constexpr uint32_t MODEL_SLOT_HOOKUPS_PREPARE = 40;
constexpr uint32_t VEHICLE_CHASSIS_SLOTS = 0x160;
constexpr uint32_t VEHICLE_CABIN_SLOTS = 0xFB8;
constexpr uint32_t VEHICLE_SLOT_OBJECT_SIZE = 4040;

/* ---- hookups and lights ---- */
constexpr uint32_t GAME_OFF_FLARE_BLINK_CLASS = 0x1E193C0;
constexpr uint32_t GAME_OFF_LIGHT_CLASS = 0x1E19320;
constexpr uint32_t GAME_OFF_HOOKUP_CONTEXT = 0x225BA20;
constexpr uint32_t GAME_OFF_INLINE_LIST = 0x21D2E48;
constexpr uint32_t FLARE_DISABLED = 0x240;
constexpr uint32_t LIGHT_ALWAYS_ON = 0x198;
constexpr uint32_t HOOKUPS_MAX = 4096;
constexpr uint32_t CTRL_LIGHTS = 0x3278;
constexpr uint32_t CTRL_STATIC_LIGHTS = 0x32A0;
constexpr uint32_t CTRL_MOVING_LIGHTS = 0x32C8;
constexpr uint32_t LIGHT_HEADLIGHTS = 0x2;
constexpr uint32_t LIGHT_BEACONS = 0x200;
/* a light object + : what the hookup dump prints */
constexpr uint32_t LIGHT_LAMP = 0x218; /* u64 lamp object (its first byte printed) */
constexpr uint32_t LIGHT_RANGE_A = 0x168; /* f32 */
constexpr uint32_t LIGHT_RANGE_B = 0x16C; /* f32 */
constexpr uint32_t LIGHT_TYPE = 0x110; /* i32 */
constexpr uint32_t LIGHT_INTENSITY = 0x228; /* f32 */
constexpr uint32_t LIGHT_FADE = 0x108; /* f32 */
constexpr uint32_t LIGHT_REGISTERED = 0x210; /* u8 */
constexpr uint32_t LIGHT_PARENT = 0x50; /* u64 */
constexpr uint32_t LIGHT_1A0 = 0x1A0; /* u64, printed as +1a0 */
constexpr uint32_t LIGHT_FRAME = 0x1B0; /* its world frame, as a model's at MODEL_TRANSFORM */
constexpr uint32_t LIGHT_HOOKUP_LOCAL = 0x30; /* f32 x 3 */

/* ---- physics and collision ---- */
constexpr uint32_t CTRL_PHYSICS_SERVER = 0x2D90; /* game_ctrl + : u64 */
constexpr uint32_t CTRL_COLLISION_SCENE = 0x2DA0; /* game_ctrl + : u64 */
constexpr uint32_t GAME_OFF_SCENE_VTABLE = 0x244F028;
constexpr uint32_t GAME_OFF_RESOURCE_LOAD = 0x1E3C60; /* (manager + 0xD8, 1, &path, kind, 0, 0) -> resource */
constexpr uint32_t GAME_OFF_RESOURCE_MANAGER = 0x36B8B78; /* u64 pointer to the resource manager */
constexpr uint32_t RESOURCE_MANAGER_LIST = 0xD8; /* manager + : what the load takes */
constexpr uint32_t GAME_OFF_COLLISION_KIND = 0x1E79740;
constexpr uint32_t RESOURCE_DATA = 0x50;
constexpr uint32_t RESOURCE_SIZE = 0x58; /* a resource's bytes read */
/* a new static actor + : the words its shape list takes over as its first
 * and fifth */
constexpr uint32_t STATIC_ACTOR_SHAPES_FIRST = 0x08, STATIC_ACTOR_SHAPES_FIFTH = 0x28;
constexpr uint32_t PHYSICS_SERVER_SCAN = 0x400; /* the server's bytes searched for its collision scene */
constexpr uint32_t SERVER_SLOT_NEW_STATIC = 12;
constexpr uint32_t ACTOR_SLOT_SET_PLACEMENT = 34;
constexpr uint32_t SCENE_SLOT_CAST = 22; /* the collision scene's ray cast (props_level.cpp) */
constexpr uint32_t GAME_OFF_SHAPE_BUILD = 0x157D810;
constexpr uint32_t GAME_OFF_SCENE_ADD = 0x16850B0; /* (actor, collision scene) */
constexpr uint32_t GAME_OFF_SHAPES_REMOVE = 0x1682710; /* (server, &shapes) */
constexpr uint32_t GAME_OFF_ACTOR_REMOVE = 0x1682560; /* (server, actor) */
