/* Two broken stand-ins of the TeleChart data-access plug-in for the client's tests. Built with
 * MV_TC2000_NO_FACTORY it exports no factory at all; otherwise its factory makes an object that
 * reaches the service (TC_Init answers 0) and fails every other member with error 9. */
#include <stdlib.h>

#include "import/TeleChartDataAccess.h"

/* Gives the two exported symbols default visibility, so they appear in the shared object's dynamic
   symbol table and the loader's dlsym can find them. */
#define EXPORT __attribute__((visibility("default")))

#ifdef MV_TC2000_NO_FACTORY

/* The only symbol this build exports, so the library loads but has no factory; the client test
   expects Connect to answer 1 for it. */
EXPORT int mv_tc2000_version(void) { return 1; }

#else

/* Frees the block that mv_tc2000_create allocated; the members table is static and is not freed. */
static void Release(MvDataAccess* self) { free(self); }
/* Nothing to free, because the only members that hand out arrays are FailArray ones and they give
   NULL. */
static void FreeArray(MvTc2000Array* array) { (void)array; }
/* Only ever receives NULL from FailText here, and free(NULL) does nothing. */
static void FreeText(char* text) { free(text); }
/* The only member that succeeds: status OK with answer 0, which is why the client's Connect
   answers 0 for this plug-in. */
static int32_t Init(MvDataAccess* self, int32_t* result) {
  (void)self;
  *result = 0;
  return MV_TC2000_OK;
}
/* Fail0, Fail1 and Fail2 match the member signatures with zero, one and two int arguments; each
   zeroes the answer before failing, so a caller never reads an unset value. */
static int32_t Fail0(MvDataAccess* self, int32_t* result) {
  (void)self;
  *result = 0;
  return MV_TC2000_SUBSCRIPT;
}
static int32_t Fail1(MvDataAccess* self, int32_t index, int32_t* result) {
  (void)self, (void)index;
  *result = 0;
  return MV_TC2000_SUBSCRIPT;
}
static int32_t Fail2(MvDataAccess* self, int32_t index, int32_t max, int32_t* result) {
  (void)self, (void)index, (void)max;
  *result = 0;
  return MV_TC2000_SUBSCRIPT;
}
static int32_t FailText(MvDataAccess* self, int32_t index, char** result) {
  (void)self, (void)index;
  *result = NULL;
  return MV_TC2000_SUBSCRIPT;
}
static int32_t FailDouble(MvDataAccess* self, int32_t index, double* result) {
  (void)self, (void)index;
  *result = 0;
  return MV_TC2000_SUBSCRIPT;
}
static int32_t FailArray(MvDataAccess* self, MvTc2000Array** result) {
  (void)self;
  *result = NULL;
  return MV_TC2000_SUBSCRIPT;
}

/* TC_Exit fails like the rest, so only TC_Init ever reports success. */
static const MvDataAccessMembers kFailing = {
    .Release = Release, .FreeArray = FreeArray, .FreeText = FreeText,
    .TC_Init = Init, .TC_Exit = Fail0, .TC_LoadSymbolData = Fail0, .TC_LoadPriceData = Fail2,
    .TC_LoadLists = Fail0, .TC_LoadListSymbols = Fail1, .TC_LoadListCriteria = Fail1,
    .TC_HaveSymbolData = Fail1, .TC_HavePriceData = Fail1, .TC_HaveList = Fail1, .TC_HaveListSymbol = Fail1,
    .TC_HaveListCriteria = Fail1, .Symbol = FailText, .Name = FailText, .Exchange = Fail1, .Optionable = Fail1,
    .Category = Fail1, .PriceDate = Fail1, .PriceOpen = FailDouble, .PriceHigh = FailDouble,
    .PriceLow = FailDouble, .PriceClose = FailDouble, .CriteriaValue = FailDouble, .Volume = Fail1,
    .SymbolCount = Fail0, .PricesCount = Fail0, .ChartListName = FailText, .ListCriteria = FailText,
    .ChartListType = Fail1, .ListSymbol = FailText, .ListNum = Fail0, .CriteriaCount = Fail0,
    .TC_GetDates = FailArray, .TC_GetOpens = FailArray, .TC_GetHighs = FailArray, .TC_GetLows = FailArray,
    .TC_GetCloses = FailArray, .TC_GetVolumes = FailArray, .TC_GetCriteriaNames = FailArray,
    .TC_GetCriteriaValues = FailArray,
};

EXPORT MvDataAccess* mv_tc2000_create(void) {
  /* The object holds just the members pointer; if malloc fails, NULL is returned and no table is
     attached. */
  MvDataAccess* object = malloc(sizeof *object);
  if (object) object->members = &kFailing;
  return object;
}

#endif
