/* The C interface of MorvelTC2000, the TeleChart data-access plug-in: one object, DataAccess,
 * made by the factory the plug-in exports under MV_TC2000_FACTORY, and its table of 40 members
 * in their fixed order.
 *
 * The object reads the data service through its developer object and keeps what the last load
 * of each kind brought in: the symbol list (with each symbol's exchange, optionable flag and
 * category), the bars of one symbol, the chart lists, the symbols of one chart list and the
 * criteria values of one symbol. Its arrays hold their data in elements 1 to the upper bound;
 * element 0 holds none. Indexes are 1-based.
 *
 * Every member answers a status, 0 when the call worked, else the error it ended with
 * (MV_TC2000_SUBSCRIPT for an index outside an array, MV_TC2000_OVERFLOW for an overflow, or
 * an error the developer object raised), and hands its result back through its last argument.
 * Texts are NUL-terminated UTF-8 that the plug-in allocates and the caller frees with FreeText;
 * whole arrays are copies that the caller frees with FreeArray (a null pointer for an array
 * that no load has filled).
 *
 * One object is used by one thread at a time; nothing in it is locked. */
#ifndef MV_IMPORT_TELECHART_DATA_ACCESS_H
#define MV_IMPORT_TELECHART_DATA_ACCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. */
#define MV_TC2000_OK 0
#define MV_TC2000_OVERFLOW 6
#define MV_TC2000_SUBSCRIPT 9
#define MV_TC2000_NOT_SET 91
#define MV_TC2000_CANNOT_CREATE 429

/* Element types of an array. */
#define MV_TC2000_LONG 1   /* int32_t */
#define MV_TC2000_SINGLE 2 /* float */
#define MV_TC2000_TEXT 3   /* char*, NUL-terminated UTF-8 */

/* A one-dimensional array with elements 0 to `upper`. */
typedef struct MvTc2000Array {
  int32_t type;
  int32_t upper;
  void* data;
} MvTc2000Array;

typedef struct MvDataAccess MvDataAccess;

/* The members, in their fixed order. */
typedef struct MvDataAccessMembers {
  /* Frees the object with its developer object and every array. */
  void (*Release)(MvDataAccess* self);
  void (*FreeArray)(MvTc2000Array* array);
  void (*FreeText)(char* text);

  int32_t (*TC_Init)(MvDataAccess* self, int32_t* result);
  int32_t (*TC_Exit)(MvDataAccess* self, int32_t* result);
  int32_t (*TC_LoadSymbolData)(MvDataAccess* self, int32_t* result);
  int32_t (*TC_LoadPriceData)(MvDataAccess* self, int32_t index, int32_t maxCount, int32_t* result);
  int32_t (*TC_LoadLists)(MvDataAccess* self, int32_t* result);
  int32_t (*TC_LoadListSymbols)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_LoadListCriteria)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_HaveSymbolData)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_HavePriceData)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_HaveList)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_HaveListSymbol)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*TC_HaveListCriteria)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*Symbol)(MvDataAccess* self, int32_t index, char** result);
  int32_t (*Name)(MvDataAccess* self, int32_t index, char** result);
  int32_t (*Exchange)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*Optionable)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*Category)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*PriceDate)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*PriceOpen)(MvDataAccess* self, int32_t index, double* result);
  int32_t (*PriceHigh)(MvDataAccess* self, int32_t index, double* result);
  int32_t (*PriceLow)(MvDataAccess* self, int32_t index, double* result);
  int32_t (*PriceClose)(MvDataAccess* self, int32_t index, double* result);
  int32_t (*CriteriaValue)(MvDataAccess* self, int32_t index, double* result);
  int32_t (*Volume)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*SymbolCount)(MvDataAccess* self, int32_t* result);
  int32_t (*PricesCount)(MvDataAccess* self, int32_t* result);
  int32_t (*ChartListName)(MvDataAccess* self, int32_t index, char** result);
  int32_t (*ListCriteria)(MvDataAccess* self, int32_t index, char** result);
  int32_t (*ChartListType)(MvDataAccess* self, int32_t index, int32_t* result);
  int32_t (*ListSymbol)(MvDataAccess* self, int32_t index, char** result);
  int32_t (*ListNum)(MvDataAccess* self, int32_t* result);
  int32_t (*CriteriaCount)(MvDataAccess* self, int32_t* result);
  int32_t (*TC_GetDates)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetOpens)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetHighs)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetLows)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetCloses)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetVolumes)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetCriteriaNames)(MvDataAccess* self, MvTc2000Array** result);
  int32_t (*TC_GetCriteriaValues)(MvDataAccess* self, MvTc2000Array** result);
} MvDataAccessMembers;

/* Every object starts with its member table. */
struct MvDataAccess {
  const MvDataAccessMembers* members;
};

/* The factory: a new object with no developer object, or null. */
typedef MvDataAccess* (*MvTc2000Factory)(void);
#define MV_TC2000_FACTORY "mv_tc2000_create"

#ifdef __cplusplus
}
#endif

#endif
