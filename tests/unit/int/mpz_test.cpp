// The mpz kit directly: modular power, results written over their own
// operands, digit-string reading, and background work during long products.
#include <string>

#include "int_fixture.h"
#include "py/mpz.h"
#include "supervisor/shared/background_callback.h"

using namespace int_test;

namespace {

// An mpz from text (through the int parser), owning its digits.
void set_mpz(mpz_t *z, const char *value) {
    ql_obj_t o = num(value);
    mpz_init_zero(z);
    if (ql_obj_is_small_int(o)) {
        mpz_set_from_int(z, ql_obj_small_int_value(o));
    } else {
        mpz_set(z, &((const ql_obj_int_t *)QL_OBJ_TO_PTR(o))->mpz);
    }
}

std::string mpz_text(const mpz_t *z) {
    mpz_t copy;
    mpz_init_zero(&copy);
    mpz_set(&copy, z);
    return text(ql_obj_int_from_mpz(&copy));
}

} // namespace

TEST_F(IntTest, ModularPower) {
    struct {
        const char *base, *exp, *mod, *expected; // expected from CPython's pow
    } cases[] = {
        {"3", "200", "1000000007", "136318165"},
        {"-5", "3", "7", "1"},
        {"5", "3", "-7", "-1"},
        {"0x10000000000000000000000003", "0x400000000000000001", "0x1000000000000000d", "5503070719367262360"},
        {"7", "0", "1", "0"},
        {"7", "0", "-3", "-2"},
    };
    for (const auto &c : cases) {
        mpz_t base, exp, mod, result;
        set_mpz(&base, c.base);
        set_mpz(&exp, c.exp);
        set_mpz(&mod, c.mod);
        mpz_init_zero(&result);
        mpz_pow3_inpl(&result, &base, &exp, &mod);
        EXPECT_EQ(mpz_text(&result), c.expected) << c.base << " ** " << c.exp << " % " << c.mod;
        // The result written over the base.
        mpz_pow3_inpl(&base, &base, &exp, &mod);
        EXPECT_EQ(mpz_text(&base), c.expected);
    }
}

TEST_F(IntTest, ResultsMayOverwriteTheirOperands) {
    mpz_t a, b;
    set_mpz(&a, "-0x123456789abcdef0123456789");
    mpz_add_inpl(&a, &a, &a);
    EXPECT_EQ(mpz_text(&a), "-180288085365792623645017427730");
    mpz_mul_inpl(&a, &a, &a);
    EXPECT_EQ(mpz_text(&a), "32503793724863328381976067187240557056186753655425772952900");
    set_mpz(&b, "0x10000000000000000");
    mpz_divmod_inpl(&a, &b, &a, &b); // quotient over the dividend, remainder over the divisor
    EXPECT_EQ(mpz_text(&a), "1762034188525876350518623198601031815134");
    EXPECT_EQ(mpz_text(&b), "16756390948029996356");
    mpz_shl_inpl(&b, &b, 33);
    EXPECT_EQ(mpz_text(&b), "143936302241558539952038346752");
    mpz_shr_inpl(&b, &b, 70);
    EXPECT_EQ(mpz_text(&b), "121918790");
    mpz_xor_inpl(&b, &b, &b);
    EXPECT_TRUE(mpz_is_zero(&b));
    EXPECT_FALSE(mpz_is_neg(&b));
}

TEST_F(IntTest, DigitStringsStopAtTheFirstOtherCharacter) {
    mpz_t z;
    mpz_init_zero(&z);
    const char digits[] = "1_0000_0000_0000_0000_0000z99";
    EXPECT_EQ(mpz_set_from_str(&z, digits, sizeof(digits) - 1, true, 16), 26u);
    EXPECT_EQ(mpz_text(&z), "-1208925819614629174706176");
    // Text sizes cover every base and grouping.
    for (unsigned base : {2u, 3u, 8u, 10u, 16u, 36u}) {
        for (char comma : {'\0', ','}) {
            size_t size = mpz_as_str_size(&z, base, "0x", comma);
            std::string buf(size, '\0');
            EXPECT_LT(mpz_as_str_inpl(&z, base, "0x", 'a', comma, buf.data()), size) << base;
        }
    }
    mpz_deinit(&z);
}

namespace {

int background_runs = 0;
background_callback_t background_record;
bool keep_requeueing = true;

void background_job(void *data) {
    (void)data;
    background_runs++;
    if (keep_requeueing) {
        background_callback_add(&background_record, background_job, nullptr);
    }
}

} // namespace

TEST_F(IntTest, LongProductsLetBackgroundWorkRun) {
    mpz_t a, b, product;
    set_mpz(&a, "0x123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    set_mpz(&b, "0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
    mpz_init_zero(&product);
    background_runs = 0;
    keep_requeueing = true;
    background_callback_add(&background_record, background_job, nullptr);
    mpz_mul_inpl(&product, &a, &b);
    keep_requeueing = false;
    background_callback_run_all();
    // One check point per row, and a row takes two digits of the shorter
    // operand: 10 of them.
    EXPECT_GE(background_runs, 10);
}
