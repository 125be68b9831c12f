// The kit's form validation runs only for a form item with a name and rules, and the page's
// forms have neither (App.test.ts keeps it so); this stands in for the validation library
// so it is not bundled. Should a form ever validate, every rule fails with this message,
// in the shape the kit reads a failed validation from, so the form reports it as it
// reports any validation error.
export const UNSUPPORTED = 'form validation is not part of this build: the page gives its forms no rules';

export default class Schema {
  private readonly fields: string[];

  constructor(rules: Record<string, unknown>) {
    this.fields = Object.keys(rules);
  }

  messages(): void {}

  validate(): Promise<never> {
    return Promise.reject({
      errors: this.fields.map((field) => ({ message: UNSUPPORTED, field })),
      fields: {},
    });
  }
}
