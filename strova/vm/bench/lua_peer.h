#pragma once
// The Lua 5.4 peer of the script benchmarks: a chunk that takes the benchmark's argument and
// returns an integer, called once per iteration.
#include <lua5.4/lua.hpp>

#include <benchmark/benchmark.h>

namespace VMBench
{
inline void RunLua(benchmark::State& state, const char* source)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, source) != LUA_OK)
    {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        lua_pushinteger(lua, state.range(0));
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        lua_pop(lua, 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    lua_close(lua);
}
} // namespace VMBench
