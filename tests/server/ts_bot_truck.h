/* What the test server's bots drive: the accessory list every bot sends for
 * its truck, a chassis and a cabin. A game that shows the bots knows both
 * paths (the tests' and the demo's games hold the cabin as a wheel's data:
 * a truck is built only from a list with one). Apart from testserver.h so
 * that a game, which knows nothing of the protocol, can include it. */
#pragma once

inline constexpr const char *ts_bot_chassis = "/def/vehicle/truck/demo.truck/chassis/4x2.sii";
inline constexpr const char *ts_bot_cabin = "/def/vehicle/truck/demo.truck/cabin/big.sii";
inline constexpr const char *ts_bot_truck[] = { ts_bot_chassis, ts_bot_cabin };
